#include "views/chat/chatbubblebody.h"
#include "views/chat/markdowntext.h"

#include <QTest>

namespace {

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
    void halvesAreReadApart();
};

void TestChatBubbleBody::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << "" << QStringList{""};
    QTest::newRow("one line") << "a" << QStringList{"a"};
    QTest::newRow("trailing break ends in an empty line") << "a\n" << QStringList{"a", ""};
    QTest::newRow("carriage return and line feed are two breaks") << "a\r\nb" << QStringList{"a", "", "b"};
    QTest::newRow("every break kind")
        << "a\nb\u000Bc\u000Cd\re\u0085f\u2028g\u2029h" << QStringList{"a", "b", "c", "d", "e", "f", "g", "h"};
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
    QTest::newRow("10 lines and a trailing break")
        << numberedLines(10, "\n") + "\n" << true << "1\n2\n3\n4" << 3 << "8\n9\n10\n";
    QTest::newRow("6 lines parted by CR LF keep their empty lines")
        << numberedLines(6, "\r\n") << true << "1\n\n2\n" << 3 << "\n5\n\n6";
    QTest::newRow("Unicode separators count") << numberedLines(12, "\u2028") << true << "1\n2\n3\n4" << 4 << "9\n10\n11\n12";
    QTest::newRow("one very long line") << QString(5000, u'x') << false << "" << 0 << "";
    QTest::newRow("100 empty lines") << QString(99, u'\n') << true << "\n\n\n" << 92 << "\n\n\n";
}

void TestChatBubbleBody::collapse()
{
    QFETCH(QString, text);
    QFETCH(bool, collapsed);
    QFETCH(QString, head);
    QFETCH(int, hidden);
    QFETCH(QString, tail);
    const ChatBubbleBody body = ChatBubbleBody::of(text, false);
    QCOMPARE(body.collapsed, collapsed);
    QCOMPARE(body.head, head);
    QCOMPARE(body.hiddenLines, hidden);
    QCOMPARE(body.tail, tail);
    if (collapsed)
        QCOMPARE(ChatBubbleBody::expandLabel(hidden), QStringLiteral("Show %1 more lines").arg(hidden));
}

void TestChatBubbleBody::expandedIsDrawnWhole()
{
    QCOMPARE(ChatBubbleBody::of(numberedLines(40, "\n"), true), ChatBubbleBody());
    QCOMPARE(ChatBubbleBody::expandLabel(3), QStringLiteral("Show 3 more lines"));
}

// A fence opened in the first lines runs to the end of the first half; the last lines are a text of
// their own.
void TestChatBubbleBody::halvesAreReadApart()
{
    const QString text = QStringLiteral("Look:\n```py\nx = 1\ny = 2\nz = 3\n```\nmiddle\nmore\n**end\nof** it\n*done*");
    const ChatBubbleBody body = ChatBubbleBody::of(text, false);
    QVERIFY(body.collapsed);
    const QList<MarkdownText::Segment> head = MarkdownText::segments(body.head);
    QCOMPARE(head, (QList<MarkdownText::Segment>{MarkdownText::Segment::prose(QStringLiteral("Look:")),
                                                 MarkdownText::Segment::codeBlock(QStringLiteral("py"),
                                                                                  QStringLiteral("x = 1\ny = 2"))}));
    const QList<MarkdownText::Segment> tail = MarkdownText::segments(body.tail);
    QCOMPARE(tail, (QList<MarkdownText::Segment>{MarkdownText::Segment::prose(QStringLiteral("more\n**end\nof** it\n*done*"))}));
}

QTEST_GUILESS_MAIN(TestChatBubbleBody)
#include "tst_chatbubblebody.moc"
