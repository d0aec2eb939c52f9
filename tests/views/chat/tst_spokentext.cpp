/*
 * Checks spokenText, which strips markdown from a message for a screen reader. Emphasis markers,
 * code span backticks, heading hashes and code fences are removed, while text that merely contains
 * those characters stays as written. Each row pairs an input with the exact expected speech.
 */
#include "views/chat/spokentext.h"

#include <QTest>

// What a screen reader is given of a message: the words as drawn, never the markdown around them.
class TestSpokenText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void spoken_data();
    void spoken();
};

void TestSpokenText::spoken_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("spoken");

    QTest::newRow("plain") << "Done: hello.py" << "Done: hello.py";
    QTest::newRow("bold and a code span") << "Done: **hello.py** … `hello.py`" << "Done: hello.py … hello.py";
    QTest::newRow("italic and bold italic") << "*really* ***done***" << "really done";
    // Markers left unclosed by a cut-off preview are still dropped.
    QTest::newRow("bold cut open by a preview") << "Updated **the session st…" << "Updated the session st…";
    QTest::newRow("code span cut open by a preview") << "Run `npm te…" << "Run npm te…";
    // A lone asterisk between spaces, a list bullet, or underscores inside a word are not emphasis
    // and are kept.
    QTest::newRow("a product stays") << "2 * 3 = 6" << "2 * 3 = 6";
    QTest::newRow("a bullet stays") << "* first\n* second" << "* first\n* second";
    QTest::newRow("snake case stays") << "read my_file_name.py" << "read my_file_name.py";
    QTest::newRow("heading") << "## Summary\nAll **green**" << "Summary\nAll green";
    QTest::newRow("heading after a styled run") << "**one**\n# Two" << "one\nTwo";
    QTest::newRow("hash inside a line stays") << "issue #42 is fixed" << "issue #42 is fixed";
    // Only one to six hashes followed by a space make a heading.
    QTest::newRow("seven hashes are no heading") << "####### x" << "####### x";
    QTest::newRow("fenced code without its fences or label")
        << "Run this:\n```bash\nnpm test\n```\nthen commit." << "Run this:\nnpm test\nthen commit.";
    // Inside a fenced block nothing is stripped, so inline backticks are spoken.
    QTest::newRow("backticks inside a code block stay")
        << "```\necho `date`\n```" << "echo `date`";
    QTest::newRow("empty") << "" << "";
}

void TestSpokenText::spoken()
{
    QFETCH(QString, markdown);
    QFETCH(QString, spoken);
    QCOMPARE(spokenText(markdown), spoken);
}

QTEST_APPLESS_MAIN(TestSpokenText)
#include "tst_spokentext.moc"
