/*
 * Tests MarkdownText's three stages. segments splits a reply into prose and fenced code blocks.
 * parseInline splits prose into plain, code and emphasis parts and the links in its plain runs.
 * detectLinks turns the addresses in plain parts into link parts. describe overloads flatten each
 * result into one string for a row's expected value. A randomized check also builds a
 * QRegularExpression of the same inline rules and requires parseInline to split thousands of short
 * random texts exactly as that pattern's global matches do.
 */
#include "views/chat/markdowntext.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using Segment = MarkdownText::Segment;
using Part = MarkdownText::InlinePart;

namespace {

// Segments in a compact form: "text:<prose>" and "code[<lang>]:<code>", joined with " | ".
QString describe(const QList<Segment>& segments)
{
    QStringList out;
    for (const Segment& segment : segments) {
        // Code segments always show their label in brackets, so "code[]" means a block with no
        // label.
        if (segment.kind == Segment::Kind::text)
            out.append(QStringLiteral("text:") + segment.text);
        else
            out.append(QStringLiteral("code[%1]:%2").arg(segment.lang, segment.code));
    }
    return out.join(QStringLiteral(" | "));
}

// Parts in a compact form: "<kind>:<text>", a link followed by "=><target>", joined with " | ".
QString describe(const QList<Part>& parts)
{
    // Indexed by the kind's integer value, so this list must follow the order of Part::Kind's
    // enumerators.
    static const char* const kinds[] = {"plain", "code", "bold", "italic", "boldItalic", "link"};
    QStringList out;
    for (const Part& part : parts) {
        QString item = QLatin1String(kinds[int(part.kind)]) + u':' + part.text;
        if (part.kind == Part::Kind::link)
            item += QStringLiteral("=>") + part.url.toString();
        out.append(item);
    }
    return out.join(QStringLiteral(" | "));
}

// The inline pattern as a regular expression, its dot and white space spelled out as the line-break and
// white-space classes that the linear matcher follows. Used only as the reference for short texts.
const QRegularExpression& referencePattern()
{
    // Tab through carriage return, NEL and every Unicode separator class, which includes the
    // no-break space and the line and paragraph separators.
    static const QString space = QStringLiteral("[\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}]");
    // The dot excludes every line break, so no emphasis may span one, while a code span's [^`]+
    // may.
    static const QString dot = QStringLiteral("[^\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]");
    // N is the number of asterisks, S the space class and D the dot. The lookarounds forbid white
    // space just inside the delimiters. The lazy body takes the shortest non-empty run that still
    // ends before N asterisks.
    static const QString emphasis = QStringLiteral("\\*{N}(?!S)(D+?)(?<!S)\\*{N}");
    static QRegularExpression pattern = [] {
        // The code span is tried first, then emphasis from three asterisks down. Alternation takes
        // the first alternative that matches at a position, so a code span wins there and longer
        // delimiters come before shorter ones.
        QString alternatives = QStringLiteral("`[^`]+`");
        for (const char* count : {"3", "2", "1"}) {
            QString alternative = emphasis;
            // The inserted classes hold none of the letters N, S or D, so a later replace cannot
            // alter what an earlier one inserted.
            alternative.replace(u'N', QLatin1String(count)).replace(u'S', space).replace(u'D', dot);
            alternatives += u'|' + alternative;
        }
        return QRegularExpression(u'(' + alternatives + u')');
    }();
    return pattern;
}

// The parts the pattern's matches give, classified by how each begins, in the compact form.
QString referenceParts(const QString& text)
{
    QList<Part> parts;
    // position is the end of the last match; text between it and the next match becomes a plain
    // part.
    qsizetype position = 0;
    QRegularExpressionMatchIterator it = referencePattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > position)
            parts.append({Part::Kind::plain, text.mid(position, match.capturedStart() - position), {}});
        const QString matched = match.captured();
        // A match is classified by its opening characters alone, not by which alternative matched
        // it.
        Part::Kind kind = Part::Kind::italic;
        qsizetype delimiter = 1;
        if (matched.startsWith(u'`'))
            kind = Part::Kind::code;
        else if (matched.startsWith(QStringLiteral("***")))
            kind = Part::Kind::boldItalic, delimiter = 3;
        else if (matched.startsWith(QStringLiteral("**")))
            kind = Part::Kind::bold, delimiter = 2;
        // Example "****": the one-asterisk alternative matches "***" with body "*". It starts with
        // three asterisks, so it is taken as bold italic. mid(3) leaves "", and the bounded chop
        // removes nothing, so the part is empty and the last "*" stays plain.
        QString inner = matched.mid(delimiter);
        inner.chop(std::min(delimiter, inner.size()));
        parts.append({kind, inner, {}});
        position = match.capturedEnd();
    }
    // An empty text, or one with no match, still gives a single plain part, so "" describes as
    // "plain:".
    if (position < text.size() || parts.isEmpty())
        parts.append({Part::Kind::plain, text.mid(position), {}});
    return describe(parts);
}

} // namespace

class TestMarkdownText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void segments_data();
    void segments();
    void parseInline_data();
    void parseInline();
    void inlineMatchesFollowThePattern();
    void detectLinksSearchesOnlyPlainRuns();
};

void TestMarkdownText::segments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("white space and line breaks only") << " \n\t\r\n \u2028 " << "";
    QTest::newRow("no fence: line breaks trimmed, spaces kept") << "\n\n  hello world  \r\n" << "text:  hello world  ";
    QTest::newRow("Unicode line breaks trimmed") << "\u2028hi\u0085\u2029" << "text:hi";
    QTest::newRow("prose, block, prose") << "Intro\n```swift\nlet x = 1\n```\nOutro"
                                         << "text:Intro | code[swift]:let x = 1 | text:Outro";
    QTest::newRow("one-line block between two fences") << "```ls -la```" << "code[]:ls -la";
    QTest::newRow("fence in the middle of a line") << "run ```ls``` now" << "text:run  | code[]:ls | text: now";
    // Everything after an opening fence up to the line break is its label, even a closing fence;
    // the next fence closes the block.
    QTest::newRow("opening and closing fence on a line followed by more lines")
        << "```a``` b\nline\n```" << "code[a``` b]:line";
    QTest::newRow("three backticks at the very end") << "text ```" << "text:text  | code[]:";
    QTest::newRow("empty block") << "```\n```" << "code[]:";
    QTest::newRow("unclosed block runs to the end") << "see:\n```python\nprint(1)\n\n" << "text:see: | code[python]:print(1)";
    QTest::newRow("label trimmed of white space") << "```  py\u00a0\t\ncode\n```" << "code[py]:code";
    // Only a line feed with no carriage return before it ends the label line. With none, the block
    // is read like a one-line block, all code and no label.
    QTest::newRow("carriage return and line feed do not end the fence line")
        << "```python\r\nprint(1)\r\n```" << "code[]:python\r\nprint(1)";
    QTest::newRow("lone line feed after a pair ends the fence line")
        << "```py\r\nx\ny\n```" << "code[py\r\nx]:y";
    QTest::newRow("white space between blocks left out") << "```a```   ```b```" << "code[]:a | code[]:b";
    QTest::newRow("code keeps inner blank lines and indentation") << "```\n\n  a\n\n  b\n\n```" << "code[]:  a\n\n  b";
    // The fourth backtick becomes the label, and the closing run of four closes on three, leaving
    // one backtick as text.
    QTest::newRow("four backticks") << "````\nx\n````" << "code[`]:x | text:`";
}

void TestMarkdownText::segments()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(MarkdownText::segments(text)), expected);
}

void TestMarkdownText::parseInline_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << "" << "plain:";
    QTest::newRow("plain") << "hello" << "plain:hello";
    QTest::newRow("bold") << "a **b** c" << "plain:a  | bold:b | plain: c";
    QTest::newRow("bold italic") << "***both***" << "boldItalic:both";
    QTest::newRow("italic") << "*it*" << "italic:it";
    QTest::newRow("spaced asterisks stay literal") << "2 * 3 * 4" << "plain:2 * 3 * 4";
    QTest::newRow("four asterisks") << "****" << "boldItalic: | plain:*";
    QTest::newRow("two asterisks") << "**" << "plain:**";
    QTest::newRow("asterisks inside a code span") << "`a*b*c`" << "code:a*b*c";
    QTest::newRow("code span inside emphasis") << "*see `x` here*" << "italic:see `x` here";
    // The one-asterisk alternative matches "** c*" after b; it starts with two asterisks, so it is
    // taken as bold, and stripping two from each end leaves a space.
    QTest::newRow("nested emphasis ends at the first closing asterisk")
        << "*a **b** c*" << "italic:a * | plain:b | bold: ";
    QTest::newRow("emphasis over a line break stays literal") << "**bold\nline**" << "plain:**bold\nline**";
    QTest::newRow("emphasis over a Unicode line separator") << "*a\u2028b*" << "plain:*a\u2028b*";
    QTest::newRow("code span over a line break") << "`a\nb`" << "code:a\nb";
    QTest::newRow("unclosed code span") << "`open" << "plain:`open";
    // A code span needs at least one character, so "``" does not open one; the span starts at the
    // second backtick.
    QTest::newRow("empty code span") << "``x`" << "plain:` | code:x";
    QTest::newRow("asterisk after white space does not close") << "*a *b*" << "italic:a *b";
    QTest::newRow("no-break space counts as white space") << "*\u00a0a*" << "plain:*\u00a0a*";
    QTest::newRow("emoji inside emphasis") << "**\U0001F600**" << "bold:\U0001F600";
    QTest::newRow("markup characters stay text") << "<b>x</b> &amp;" << "plain:<b>x</b> &amp;";
    QTest::newRow("markdown link is not read") << "[x](javascript:alert(1))" << "plain:[x](javascript:alert(1))";
    QTest::newRow("file address is no link") << "open file:///etc/passwd" << "plain:open file:///etc/passwd";
    QTest::newRow("web address in prose")
        << "see https://example.com/docs." << "plain:see  | link:https://example.com/docs=>https://example.com/docs | plain:.";
    QTest::newRow("web address in a code span") << "`https://example.com`" << "code:https://example.com";
    QTest::newRow("web address in emphasis") << "**https://example.com**" << "bold:https://example.com";
    QTest::newRow("fixture reply")
        << "Done: **hello.py** prints a greeting. See `hello.py` and https://example.com/docs for details."
        << "plain:Done:  | bold:hello.py | plain: prints a greeting. See  | code:hello.py | plain: and  | "
           "link:https://example.com/docs=>https://example.com/docs | plain: for details.";
}

void TestMarkdownText::parseInline()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(MarkdownText::parseInline(text)), expected);
}

// The linear matcher finds exactly the runs that the pattern finds, on many short texts of the characters
// that matter.
void TestMarkdownText::inlineMatchesFollowThePattern()
{
    QVERIFY(referencePattern().isValid());
    const QString alphabet = QStringLiteral("**`a \n\u2028\u00a0");
    // A fixed seed makes every round, and any failure, repeat on each run.
    QRandomGenerator random(17);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        // bounded's upper bound is exclusive, so texts are 1 to 13 characters; asterisks appear
        // twice in the alphabet, so they are drawn twice as often.
        const int length = random.bounded(1, 14);
        for (int i = 0; i < length; ++i)
            text += alphabet[random.bounded(int(alphabet.size()))];
        // Percent-encoding the failing text keeps asterisks, backticks, spaces and a readable,
        // while line breaks and the Unicode characters appear as escaped UTF-8.
        QVERIFY2(describe(MarkdownText::parseInline(text)) == referenceParts(text),
                 text.toUtf8().toPercentEncoding("*` a").constData());
    }
}

void TestMarkdownText::detectLinksSearchesOnlyPlainRuns()
{
    const QList<Part> parts = {{Part::Kind::plain, QStringLiteral("a www.example.com b"), {}},
                               {Part::Kind::code, QStringLiteral("https://example.com"), {}},
                               {Part::Kind::italic, QStringLiteral("me@example.com"), {}},
                               {Part::Kind::plain, QStringLiteral("mail me@example.com"), {}}};
    // Only plain parts are searched: the code and italic parts keep their addresses as text. A
    // plain part is split around each link it holds.
    QCOMPARE(describe(MarkdownText::detectLinks(parts)),
             QStringLiteral("plain:a  | link:www.example.com=>https://www.example.com | plain: b | "
                            "code:https://example.com | italic:me@example.com | plain:mail  | "
                            "link:me@example.com=>mailto:me@example.com"));
    // An empty list stays empty, unlike parseInline, which gives one plain part even for empty
    // text.
    QVERIFY(MarkdownText::detectLinks({}).isEmpty());
}

QTEST_GUILESS_MAIN(TestMarkdownText)
#include "tst_markdowntext.moc"
