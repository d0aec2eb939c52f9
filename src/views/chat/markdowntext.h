#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

// The small markdown of a chat message: fenced code blocks, code spans, and bold, italic and bold italic
// emphasis with asterisks; web and e-mail addresses in the unstyled runs become links. Nothing else is
// read: headings, lists, quotes, tables and underscores stay as written. Pure functions of their input;
// drawing them is MarkdownText.qml's work, with the styled text of StyledText.
//
// Two character classes: line breaks are U+000A to U+000D, U+0085, U+2028 and U+2029; white space is the
// tab and the Unicode space separators.
struct MarkdownText {
    // One block of a message: a run of prose, or a fenced code block with its language label (empty when
    // the fence names none).
    struct Segment {
        enum class Kind { text, codeBlock };
        Kind kind = Kind::text;
        QString text;
        QString lang;
        QString code;

        static Segment prose(const QString& text) { return {Kind::text, text, {}, {}}; }
        static Segment codeBlock(const QString& lang, const QString& code) { return {Kind::codeBlock, {}, lang, code}; }
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // One styled run of prose, without its markdown delimiters. A link holds the address as written and
    // the target our link detector made of it.
    struct InlinePart {
        enum class Kind { plain, code, bold, italic, boldItalic, link };
        Kind kind = Kind::plain;
        QString text;
        QUrl url;

        friend bool operator==(const InlinePart&, const InlinePart&) = default;
    };

    // The text as prose and fenced code blocks. A fence is "```" anywhere in the text; the label is the
    // rest of the fence's line when a line feed ends it (a carriage return and line feed pair does not end
    // a fence line); a fence left open runs to the end. Prose that is only white space and line breaks is
    // left out; prose and code are trimmed of line breaks.
    static QList<Segment> segments(QStringView text);
    // Whether the text ends inside a code block: its last fence opens one that nothing closes.
    static bool endsInsideCode(QStringView text);

    // One prose text as styled runs, links already detected. At each position, from the left, the first
    // of these that fits wins: a code span (backticks around at least one other character, line breaks
    // included); three, two or one asterisks around the shortest run on one line that neither begins nor
    // ends with white space. A run is classified by how its match begins. Unbalanced markup stays literal.
    // Works in time linear in the text's length, also for long runs of asterisks or backticks.
    static QList<InlinePart> parseInline(QStringView text);

    // The parts with each plain run split around the addresses found in it; other runs are not searched.
    static QList<InlinePart> detectLinks(const QList<InlinePart>& parts);

    static bool isLineBreak(QChar c);
    static bool isWhiteSpace(QChar c);
};
