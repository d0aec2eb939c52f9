#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// What a chat bubble draws of its message's text: the whole text, or, for a long message not yet
// expanded, its first and last lines with a button for the lines between. The two halves are separate
// texts, each read as markdown on its own.
struct ChatBubbleBody {
    static constexpr int longestWholeMessage = 10; // lines drawn whole
    static constexpr int keptLines = 4;            // lines kept at each end of a collapsed message

    bool collapsed = false;
    QString head;      // the first kept lines joined with "\n" (collapsed only)
    QString tail;      // the last kept lines joined with "\n" (collapsed only)
    int hiddenLines = 0;

    // Every line-break character ends a line, so a carriage return and line feed pair ends two (with an
    // empty line between) and a text that ends in a line break ends in an empty line.
    static QStringList lines(QStringView text);
    static ChatBubbleBody of(QStringView text, bool isExpanded);
    // "Show 3 more lines".
    static QString expandLabel(int hiddenLines);

    friend bool operator==(const ChatBubbleBody&, const ChatBubbleBody&) = default;
};
