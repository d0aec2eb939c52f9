#include "views/chat/chatbubblebody.h"

#include "views/chat/markdowntext.h"

QStringList ChatBubbleBody::lines(QStringView text)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (MarkdownText::isLineBreak(text[i])) {
            result.append(text.mid(start, i - start).toString());
            start = i + 1;
        }
    }
    result.append(text.mid(start).toString());
    return result;
}

ChatBubbleBody ChatBubbleBody::of(QStringView text, bool isExpanded)
{
    if (isExpanded)
        return {};
    // Counting first keeps a long message that is drawn whole from being copied line by line.
    qsizetype breaks = 0;
    for (QChar c : text)
        breaks += MarkdownText::isLineBreak(c) ? 1 : 0;
    if (breaks + 1 <= longestWholeMessage)
        return {};
    const QStringList all = lines(text);
    ChatBubbleBody body;
    body.collapsed = true;
    body.head = all.mid(0, keptLines).join(u'\n');
    body.tail = all.mid(all.size() - keptLines).join(u'\n');
    body.hiddenLines = int(all.size() - 2 * keptLines);
    // Each line but the last ends in one break character: the tail is the text's last characters.
    const qsizetype tailStart = text.size() - body.tail.size();
    body.tailStartsInCode = MarkdownText::endsInsideCode(text.left(tailStart));
    return body;
}

QString ChatBubbleBody::expandLabel(int hiddenLines)
{
    return QStringLiteral("Show %1 more lines").arg(hiddenLines);
}

ChatBubbleBody::Halves ChatBubbleBody::halves() const
{
    if (!collapsed)
        return {};
    // The line break after the head ends a fence line that the last kept line opens, as it does in the
    // whole text, so that line's label stays a label.
    const QString headText = head + u'\n';
    Halves result{MarkdownText::segments(headText), std::nullopt,
                  MarkdownText::segments(tailStartsInCode ? QStringLiteral("```\n") + tail : tail)};
    const bool headEndsInCode = MarkdownText::endsInsideCode(headText);
    if (!headEndsInCode && !tailStartsInCode)
        return result;
    CodeAtCut code;
    if (headEndsInCode) {
        const MarkdownText::Segment last = result.head.takeLast();
        code.lang = last.lang;
        code.head = last.code;
    }
    if (tailStartsInCode)
        code.tail = result.tail.takeFirst().code;
    result.codeAtCut = code;
    return result;
}
