#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

// The text a permission request is about (a command, a path, a URL), as a place that shows it beside an
// Allow must treat it: characters that hide or reorder text drawn as visible marks, and the one rule that
// says whether what a place shows of the text is enough to approve it with one click.
namespace RequestText {

// The text with every character that hides or reorders what is drawn replaced by a visible mark naming it,
// "⟨U+202E⟩": Unicode format characters (bidi embeddings, overrides, isolates and marks, zero-width space
// and joiners, word joiner and the invisible operators, BOM, tag characters and every other one of the
// format category), the other default-ignorable characters (variation selectors, Hangul fillers, the
// combining grapheme joiner), C0 and C1 control characters other than tab and line feed (ESC among them:
// the rest of an escape sequence is printable and stays as it is), DEL and unpaired surrogates. A
// character beyond the Basic Multilingual Plane is named by its full code point.
QString visible(QStringView text);

// Whether visible() would mark anything in the text.
bool hasHidden(QStringView text);

// Whether an Allow drawn beside `shown` may approve `whole` with one click: `whole` is not empty, holds
// nothing hidden, and `shown` draws all of it. Whole or nothing: no cut, summary or stand-in is enough.
// What `shown` may hold besides the characters of `whole` as they are: a line break of `whole` drawn as
// "↵" (U+21B5), followed or not by a line feed (a line wrapped there); a run of spaces and tabs drawn as
// any run of spaces, tabs and line feeds (a line wrapped at a space); a line feed followed by "↪"
// (U+21AA) where a word too long for its line was broken; and line feeds before the text where the first
// lines were left empty (wrapped()). A whole that itself holds "↵" or "↪" passes only when shown exactly.
bool allowsOneClick(QStringView whole, QStringView shown);

// One request's whole text, read once: what allowsOneClick() needs to know of it kept, so that asking it
// about what a place shows does not go over the whole text for its hidden characters again.
class Whole
{
public:
    Whole() = default;
    explicit Whole(QString text);

    const QString& text() const { return m_text; }
    bool hasHidden() const { return m_hidden; }
    // allowsOneClick(text(), shown).
    bool allowsOneClick(QStringView shown) const;

private:
    QString m_text;
    bool m_hidden = false;
    bool m_exactOnly = true;
};

// The text on one line: each line break (a carriage return and line feed pair as one) drawn as "↵", so
// that no line of it can pass for a line wrapped.
QString oneLine(QStringView text);

// The width of a text as a place draws it; tests give one unit a character.
using Measure = std::function<qreal(QStringView)>;

struct Wrapped {
    QStringList lines;
    // Every character of the text is on the lines: the lines are the whole text.
    bool whole = false;

    QString text() const { return lines.join(QLatin1Char('\n')); }
    friend bool operator==(const Wrapped&, const Wrapped&) = default;
};

// A text on one line (oneLine()) over at most `maxLines` lines of the widths given (the last width for
// every line after them), broken only at white space, which the break takes, and after a line break's
// mark "↵" (the text's own line ends there). A word that fits no line before a wider one goes to that one,
// leaving the line empty; a word wider than its line is broken where it must be, and its next line starts
// with "↪" so that the rest cannot be read as a word of its own. A text that needs more lines fills them
// and ends the last with "…", and is not whole. Lines longer than a thousand characters are never
// measured, so that a request of a megabyte costs little.
Wrapped wrapped(QStringView text, const QList<qreal>& widths, const Measure& measure, int maxLines);

} // namespace RequestText
