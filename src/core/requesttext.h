#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <utility>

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

// Whether an Allow drawn beside `shown` may approve `whole` with one click: `whole` is not empty and holds
// nothing hidden, and `shown` is `whole` itself or a cut of it that keeps, in order, every separator and
// operator (`;` `&` `&&` `||` `|` line break `$(` backquote `<` `>`, also `(` `)`), and every program name
// (the first word of each command, the word after an operator, after an assignment, a shell keyword or an
// option such as `-c`, and the first word of each quoted string: quotes count as ordinary characters, so
// the commands inside `bash -c "…"` are read as commands). Every word of a command that runs another
// (sudo, env, xargs, ...) counts as a program name.
//
// What `shown` may hold: the characters of `whole` as they are, a line break of `whole` drawn as "↵"
// (U+21B5), a run of spaces and tabs drawn as any run of spaces, tabs and line feeds (a line wrapped at a
// space), and "…" (U+2026) where characters were cut that are none of the kept ones above. A "…" is taken
// to end either at the end of the text or where the next kept character (or the spaces before it) stands;
// anything else, like a whole that itself holds "…" or "↵" and is not shown exactly, answers false.
bool allowsOneClick(QStringView whole, QStringView shown);

// One request's whole text, read once: what allowsOneClick() needs to know of it kept, so that asking it
// about what a place shows does not go over the whole text again.
class Whole
{
public:
    Whole() = default;
    explicit Whole(QString text);

    const QString& text() const { return m_text; }
    bool hasHidden() const { return m_hidden; }
    // allowsOneClick(text(), shown), in time that grows with `shown`, not with the whole text.
    bool allowsOneClick(QStringView shown) const;

private:
    // The start of the first kept character at or after `position`, or the text's size when none is.
    qsizetype keptFrom(qsizetype position) const;

    QString m_text;
    bool m_hidden = false;
    // No cut of it is judged: it holds "…" or "↵" itself, or more kept pieces than are worth keeping.
    bool m_onlyWhole = true;
    // The kept characters, as sorted and disjoint [start, end) ranges.
    QList<std::pair<qint32, qint32>> m_kept;
};

} // namespace RequestText
