/*
 * Checks how a chat bubble's text is split into lines, folded when long and cut into two halves of
 * markdown. ChatBubbleBody::lines is tested first, on its own. ChatBubbleBody::of then builds a
 * body whose head, hidden count and tail the collapse rows check. halves() on that body is
 * compared segment by segment, and a code block that the fold runs through comes back as one
 * CodeAtCut. In these rows ten lines stay whole, and eleven or more keep four lines above the
 * button and four below.
 */
#include "views/chat/chatbubblebody.h"
#include "views/chat/markdowntext.h"

#include <QTest>

// QTest::addColumn<Halves> needs the type registered with the meta-type system so that rows can
// carry it.
Q_DECLARE_METATYPE(ChatBubbleBody::Halves)

namespace {

// Builds "1" to count joined by separator, so a row can state its line count directly; for example
// 3 with "\n" gives "1\n2\n3".
QString numberedLines(int count, const QString& separator)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QString::number(i));
    return lines.join(separator);
}

} // namespace

class TestChatBubbleBody : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines_data();
    void lines();
    void collapse_data();
    void collapse();
    void expandedIsDrawnWhole();
    void halves_data();
    void halves();
};

void TestChatBubbleBody::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // Even empty text is one line, an empty one, so a bubble always has at least one line to
    // count.
    QTest::newRow("empty") << "" << QStringList{""};
    QTest::newRow("one line") << "a" << QStringList{"a"};
    QTest::newRow("trailing break ends in an empty line") << "a\n" << QStringList{"a", ""};
    // CR and LF each end a line, so "a\r\nb" holds an empty line between a and b; this is what
    // makes the CR LF collapse row count 11 lines from 6 numbers.
    QTest::newRow("carriage return and line feed are two breaks") << "a\r\nb" << QStringList{"a", "", "b"};
    // The row covers LF, vertical tab, form feed, CR, NEL, line separator and paragraph separator.
    QTest::newRow("every break kind")
        << "a\nb\u000Bc\u000Cd\re\u0085f\u2028g\u2029h" << QStringList{"a", "b", "c", "d", "e", "f", "g", "h"};
    // No-break space, tab and zero-width space are kept inside the line.
    QTest::newRow("other separators are no break") << "a\u00a0b\tc\u200bd" << QStringList{"a\u00a0b\tc\u200bd"};
}

void TestChatBubbleBody::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(ChatBubbleBody::lines(text), expected);
}

void TestChatBubbleBody::collapse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("collapsed");
    QTest::addColumn<QString>("head");
    QTest::addColumn<int>("hidden");
    QTest::addColumn<QString>("tail");

    QTest::newRow("10 lines drawn whole") << numberedLines(10, "\n") << false << "" << 0 << "";
    QTest::newRow("11 lines collapsed") << numberedLines(11, "\n") << true << "1\n2\n3\n4" << 3 << "8\n9\n10\n11";
    // The trailing break adds an empty 11th line, so the tail ends in "10" followed by an empty
    // line, written as "10\n".
    QTest::newRow("10 lines and a trailing break")
        << numberedLines(10, "\n") + "\n" << true << "1\n2\n3\n4" << 3 << "8\n9\n10\n";
    // Joining 6 numbers with CR LF gives 1,"",2,"",3,"",4,"",5,"",6, which is 11 lines. The head
    // is 1,"",2,"" and the hidden lines are 3,"",4.
    QTest::newRow("6 lines parted by CR LF keep their empty lines")
        << numberedLines(6, "\r\n") << true << "1\n\n2\n" << 3 << "\n5\n\n6";
    QTest::newRow("Unicode separators count") << numberedLines(12, "\u2028") << true << "1\n2\n3\n4" << 4 << "9\n10\n11\n12";
    QTest::newRow("one very long line") << QString(5000, u'x') << false << "" << 0 << "";
    // 99 breaks make 100 empty lines; after 4 kept at each end, 92 are hidden, and each four-line
    // half joins to three breaks.
    QTest::newRow("100 empty lines") << QString(99, u'\n') << true << "\n\n\n" << 92 << "\n\n\n";
}

void TestChatBubbleBody::collapse()
{
    QFETCH(QString, text);
    QFETCH(bool, collapsed);
    QFETCH(QString, head);
    QFETCH(int, hidden);
    QFETCH(QString, tail);
    // The second argument is the expanded flag; false is the state a new bubble is in.
    const ChatBubbleBody body = ChatBubbleBody::of(text, false);
    QCOMPARE(body.collapsed, collapsed);
    QCOMPARE(body.head, head);
    QCOMPARE(body.hiddenLines, hidden);
    QCOMPARE(body.tail, tail);
    // The label is only checked where there is something hidden to show.
    if (collapsed)
        QCOMPARE(ChatBubbleBody::expandLabel(hidden), QStringLiteral("Show %1 more lines").arg(hidden));
}

void TestChatBubbleBody::expandedIsDrawnWhole()
{
    // An expanded body equals a default one, so even 40 lines are drawn whole with no head, tail
    // or hidden count.
    QCOMPARE(ChatBubbleBody::of(numberedLines(40, "\n"), true), ChatBubbleBody());
    QCOMPARE(ChatBubbleBody::expandLabel(3), QStringLiteral("Show 3 more lines"));
}

using Segment = MarkdownText::Segment;
using Halves = ChatBubbleBody::Halves;
using CodeAtCut = ChatBubbleBody::CodeAtCut;

// Each half is read as markdown of its own, but a code block the cut runs through stays one block: its
// kept lines on both sides of the button are code, wherever the block opens and closes.
void TestChatBubbleBody::halves_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Halves>("expected");

    QTest::newRow("a block across the cut")
        << "Here is the log:\n```text\n" + numberedLines(12, "\n") + "\n```"
        << Halves{{Segment::prose("Here is the log:")}, CodeAtCut{"text", "1\n2", "10\n11\n12"}, {}};
    // The head is Look:, the fence, x = 1 and y = 2. z = 3, the closing fence and "middle" are
    // hidden, so the block has no tail half and the tail begins as prose at "more".
    QTest::newRow("closed in the hidden lines")
        << "Look:\n```py\nx = 1\ny = 2\nz = 3\n```\nmiddle\nmore\n**end\nof** it\n*done*"
        << Halves{{Segment::prose("Look:")}, CodeAtCut{"py", "x = 1\ny = 2", ""},
                  {Segment::prose("more\n**end\nof** it\n*done*")}};
    // The opening fence "```sh" falls among the four hidden lines, so the block has no label, and
    // only the two lines before its closing fence are code in the tail.
    QTest::newRow("opened in the hidden lines")
        << "one\ntwo\nthree\nfour\nfive\n```sh\nmake\nmake test\nmake install\nmake clean\n```\nDone."
        << Halves{{Segment::prose("one\ntwo\nthree\nfour")}, CodeAtCut{"", "", "make install\nmake clean"},
                  {Segment::prose("Done.")}};
    // The fence is the fourth and last kept line, so the head half of the block is empty but the
    // block still keeps "python"; 1 to 3 are hidden.
    QTest::newRow("a fence on the last kept line keeps its label")
        << "a\nb\nc\n```python\n" + numberedLines(6, "\n") + "\n```"
        << Halves{{Segment::prose("a\nb\nc")}, CodeAtCut{"python", "", "4\n5\n6"}, {}};
    QTest::newRow("a block closed before the cut")
        << "```\nx\n```\nprose\n" + numberedLines(7, "\n")
        << Halves{{Segment::codeBlock("", "x"), Segment::prose("prose")}, std::nullopt, {Segment::prose("4\n5\n6\n7")}};
    QTest::newRow("a block within the tail")
        << numberedLines(8, "\n") + "\n```\ncode\n```\nend"
        << Halves{{Segment::prose("1\n2\n3\n4")}, std::nullopt, {Segment::codeBlock("", "code"), Segment::prose("end")}};
    // The cut hides 2 to 5, so each block lies wholly in one half and is drawn as an ordinary code
    // segment.
    QTest::newRow("two blocks, the cut between them in prose")
        << "```\na\n```\n" + numberedLines(6, "\n") + "\n```\nb\n```"
        << Halves{{Segment::codeBlock("", "a"), Segment::prose("1")}, std::nullopt,
                  {Segment::prose("6"), Segment::codeBlock("", "b")}};
    QTest::newRow("drawn whole") << numberedLines(10, "\n") << Halves{};
}

void TestChatBubbleBody::halves()
{
    QFETCH(QString, text);
    QFETCH(Halves, expected);
    // Halves is compared field by field so that a failing row points at the part that differs.
    const Halves halves = ChatBubbleBody::of(text, false).halves();
    QCOMPARE(halves.head, expected.head);
    QCOMPARE(halves.codeAtCut.has_value(), expected.codeAtCut.has_value());
    // When no block crosses the cut, only the absence of codeAtCut is checked.
    if (expected.codeAtCut) {
        QCOMPARE(halves.codeAtCut->lang, expected.codeAtCut->lang);
        QCOMPARE(halves.codeAtCut->head, expected.codeAtCut->head);
        QCOMPARE(halves.codeAtCut->tail, expected.codeAtCut->tail);
    }
    QCOMPARE(halves.tail, expected.tail);
}

QTEST_GUILESS_MAIN(TestChatBubbleBody)
#include "tst_chatbubblebody.moc"
