#pragma once

#include "views/chat/markdowntext.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// What a chat bubble draws of its message's text: the whole text, or, for a long message not yet
// expanded, its first and last lines with a button for the lines between. Each half is read as markdown
// of its own, knowing only whether the cut falls inside a fenced code block: a block the cut runs
// through stays one framed block around the button, its lines in the code font on both sides.
struct ChatBubbleBody {
    static constexpr int longestWholeMessage = 10; // lines drawn whole
    static constexpr int keptLines = 4;            // lines kept at each end of a collapsed message

    // The code block the cut runs through: its label and its kept lines before and after the button
    // (either may be empty: the block may close in the hidden lines, or open there).
    struct CodeAtCut {
        QString lang;
        QString head;
        QString tail;

        friend bool operator==(const CodeAtCut&, const CodeAtCut&) = default;
    };

    // A collapsed message as it is drawn: the blocks of its first lines, the code block the cut runs
    // through (when it does), the blocks of its last lines.
    struct Halves {
        QList<MarkdownText::Segment> head;
        std::optional<CodeAtCut> codeAtCut;
        QList<MarkdownText::Segment> tail;

        friend bool operator==(const Halves&, const Halves&) = default;
    };

    bool collapsed = false;
    QString head;      // the first kept lines joined with "\n" (collapsed only)
    QString tail;      // the last kept lines joined with "\n" (collapsed only)
    int hiddenLines = 0;
    // The lines before the tail leave a fence open: the tail starts inside a code block.
    bool tailStartsInCode = false;

    // Every line-break character ends a line, so a carriage return and line feed pair ends two (with an
    // empty line between) and a text that ends in a line break ends in an empty line.
    static QStringList lines(QStringView text);
    static ChatBubbleBody of(QStringView text, bool isExpanded);
    // "Show 3 more lines".
    static QString expandLabel(int hiddenLines);

    // The halves of a collapsed body (empty for one drawn whole).
    Halves halves() const;

    friend bool operator==(const ChatBubbleBody&, const ChatBubbleBody&) = default;
};
