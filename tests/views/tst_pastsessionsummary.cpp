/*
 * Data-driven test of promptSummary: each row pairs a multi-line snippet with the paragraph
 * expected from it, and the test wraps the snippet in a minimal search result.
 */
#include "sessions/tovsession.h"
#include "views/popover/pastsessionsummary.h"

#include <QTest>

// The paragraph the browser's rows and the resume screen show of a past session's prompts.
class TestPastSessionSummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void promptSummary_data();
    void promptSummary();
};

void TestPastSessionSummary::promptSummary_data()
{
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one line") << "Fix the tests" << "Fix the tests";
    QTest::newRow("two prompts stay apart")
        << "Fix the redirect to the page they came from\nAdd a test for the redirect"
        << "Fix the redirect to the page they came from · Add a test for the redirect";
    // A line ending in a full stop or question mark joins the next with a plain space instead of
    // the middle dot.
    QTest::newRow("after a sentence, a space") << "Fix the tests.\nThen commit?\nYes" << "Fix the tests. Then commit? Yes";
    QTest::newRow("blank lines and spaces go") << "  Sort by date \r\n\r\n\tkeep the old order\n" << "Sort by date · keep the old order";
    // Whitespace-only input must give no text; the test accepts either an empty string or no value
    // at all.
    QTest::newRow("nothing but blanks") << " \n\t\n" << "";
}

void TestPastSessionSummary::promptSummary()
{
    QFETCH(QString, snippet);
    QFETCH(QString, expected);
    const SessionSearchResult result{std::make_shared<TovSession>(TovSessionRecord{.id = QStringLiteral("s")}), 0, snippet};
    QCOMPARE(::promptSummary(result, PastSessionSummary::LineTrim::spacesAndTabs).value_or(QString()), expected);
}

QTEST_GUILESS_MAIN(TestPastSessionSummary)
#include "tst_pastsessionsummary.moc"
