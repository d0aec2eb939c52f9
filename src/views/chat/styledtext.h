#pragma once

#include "views/chat/markdowntext.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>

// The rich text a QML text item draws for a message's prose. Every run is escaped before it goes into the
// markup, and every link target comes from our link detector, so nothing a transcript holds can add markup,
// an image or a link of its own.
struct StyledText {
    // What the markup cannot take from the text item it is drawn in: the colours of code and links, and
    // the fixed-width font. Plain, bold and italic runs take the item's own font and colour.
    struct Style {
        QColor code;
        QColor link;
        QString monospaceFamily;

        friend bool operator==(const Style&, const Style&) = default;
    };

    // The style of a bubble's text: in the user's bubble code is white at 90 % and links are white; in the
    // agent's, code is the primary colour at 85 % and links are the accent colour.
    static Style forBubble(bool isUser, const QColor& primary, const QColor& accent, const QString& monospaceFamily);

    // The parts as one paragraph of rich text. Line breaks are kept (a carriage return and line feed pair
    // as one), and so are runs of spaces.
    static QString fromParts(const QList<MarkdownText::InlinePart>& parts, const Style& style);

    // A message text as the list MarkdownText.qml draws: one map a segment, {"kind": "text", "html"} for
    // prose and {"kind": "code", "lang", "code"} for a code block.
    static QVariantList segmentsForView(QStringView text, const Style& style);
    static QVariantList segmentsForView(const QList<MarkdownText::Segment>& segments, const Style& style);
};
