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
    return body;
}

QString ChatBubbleBody::expandLabel(int hiddenLines)
{
    return QStringLiteral("Show %1 more lines").arg(hiddenLines);
}
