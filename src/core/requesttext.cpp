#include "core/requesttext.h"

#include <QChar>
#include <algorithm>

namespace {

constexpr char16_t lineBreakMark = 0x21B5;
constexpr char16_t wrapMark = 0x21AA;

bool isHiddenCodePoint(char32_t c)
{
    if (c < 0x20)
        return c != u'\t' && c != u'\n';
    if (c >= 0x7F && c <= 0x9F)
        return true;
    if (c >= 0xD800 && c <= 0xDFFF) // a surrogate left without its pair
        return true;
    if (c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5
        || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF
        || c == 0xFFA0 || (c >= 0xE0000 && c <= 0xE0FFF))
        return true;
    return QChar::category(c) == QChar::Other_Format;
}

// The code point at `i` and how many UTF-16 units it takes; an unpaired surrogate stands for itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029);
}

// Whether `shown` draws the whole of `whole`, read as a wrapped one-line drawing reads: the characters of
// `whole` as they are, a line break of it as lineBreakMark (or itself), a run of spaces and tabs as any
// run of spaces, tabs and line feeds (a line wrapped at a space), and a line feed followed by wrapMark
// where a word was broken.
bool drawsWhole(QStringView whole, QStringView shown)
{
    qsizetype i = 0;
    qsizetype j = 0;
    // Lines left empty before the text starts (a word that did not fit the first line's room).
    if (!whole.isEmpty() && !isBlank(whole.front())) {
        while (i < shown.size() && shown[i] == u'\n')
            ++i;
    }
    while (i < shown.size() || j < whole.size()) {
        if (i + 1 < shown.size() && shown[i] == u'\n' && shown[i + 1] == QChar(wrapMark)) {
            i += 2;
            continue;
        }
        if (i >= shown.size() || j >= whole.size())
            return false;
        const QChar w = whole[j];
        const QChar c = shown[i];
        if (isBlank(w)) {
            if (!isBlank(c) && c != u'\n')
                return false;
            while (j < whole.size() && isBlank(whole[j]))
                ++j;
            while (i < shown.size() && (isBlank(shown[i]) || shown[i] == u'\n'))
                ++i;
            continue;
        }
        if (isLineBreak(w) ? (c != lineBreakMark && c != w) : c != w)
            return false;
        ++i;
        ++j;
        // A line wrapped where the text's own line ends, after its mark.
        if (isLineBreak(w) && c == lineBreakMark && i < shown.size() && shown[i] == u'\n')
            ++i;
    }
    return true;
}

} // namespace

namespace RequestText {

QString visible(QStringView text)
{
    if (!hasHidden(text))
        return text.toString();
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, length] = codePointAt(text, i);
        if (isHiddenCodePoint(c))
            out += QChar(0x27E8) + QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0')
                   + QChar(0x27E9);
        else
            out += text.mid(i, length);
        i += length;
    }
    return out;
}

bool hasHidden(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        // Printable ASCII, the bulk of a command, at a glance.
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            ++i;
            continue;
        }
        const auto [code, length] = codePointAt(text, i);
        if (isHiddenCodePoint(code))
            return true;
        i += length;
    }
    return false;
}

bool allowsOneClick(QStringView whole, QStringView shown)
{
    return Whole(whole.toString()).allowsOneClick(shown);
}

Whole::Whole(QString text) : m_text(std::move(text))
{
    m_hidden = RequestText::hasHidden(m_text);
    m_exactOnly = m_text.contains(QChar(lineBreakMark)) || m_text.contains(QChar(wrapMark));
}

bool Whole::allowsOneClick(QStringView shown) const
{
    if (m_text.isEmpty() || m_hidden)
        return false;
    if (shown == m_text)
        return true;
    return !m_exactOnly && drawsWhole(m_text, shown);
}

QString oneLine(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        const bool isBreak = c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
        out.append(isBreak ? QChar(lineBreakMark) : c);
    }
    return out;
}

Wrapped wrapped(QStringView text, const QList<qreal>& widths, const Measure& measure, int maxLines)
{
    Wrapped out;
    if (text.isEmpty() || widths.isEmpty() || maxLines < 1)
        return {{}, text.isEmpty()};
    // No line holds more than this many characters, measured or not.
    constexpr qsizetype longestLine = 1024;
    const qsizetype n = text.size();
    const auto fits = [&measure](const QString& line, qreal width) { return line.size() <= longestLine && measure(line) <= width; };
    const auto blankEnd = [text, n](qsizetype i) {
        while (i < n && isBlank(text[i]))
            ++i;
        return i;
    };
    qsizetype position = 0;
    // Where the word from `i` ends: at a blank, or just after a line break's mark (the text's own line
    // ends there, so a line may too), or past what a line can hold.
    const auto wordEndFrom = [text, n, &position](qsizetype i) {
        while (i < n && !isBlank(text[i]) && i - position <= longestLine) {
            if (text[i++] == QChar(lineBreakMark))
                break;
        }
        return i;
    };
    bool continuesWord = false;
    while (position < n) {
        if (out.lines.size() == maxLines) {
            // The last line makes room for the mark of what is left out.
            QString& last = out.lines.last();
            const qreal width = widths[std::min<qsizetype>(maxLines - 1, widths.size() - 1)];
            while (!last.isEmpty() && !fits(last + QChar(0x2026), width))
                last.chop(last.size() >= 2 && last.back().isLowSurrogate() ? 2 : 1);
            last += QChar(0x2026);
            return out;
        }
        const qreal width = widths[std::min<qsizetype>(out.lines.size(), widths.size() - 1)];
        const QString prefix = continuesWord ? QString(QChar(wrapMark)) : QString();
        // Whole words while they fit; a line that ends the text keeps its last blanks.
        qsizetype end = position;
        for (qsizetype i = position; i < n;) {
            const qsizetype wordEnd = wordEndFrom(i);
            if (!fits(prefix + text.mid(position, wordEnd - position).toString(), width))
                break;
            end = blankEnd(wordEnd) == n ? n : wordEnd;
            i = blankEnd(wordEnd);
        }
        if (end > position) {
            out.lines.append(prefix + text.mid(position, end - position).toString());
            position = blankEnd(end);
            continuesWord = false;
            continue;
        }
        if (isBlank(text[position])) {
            // Blanks before a word that fits no line: the break takes them.
            out.lines.append(prefix);
            position = blankEnd(position);
            continuesWord = false;
            continue;
        }
        // A word wider than this line that a wider line after it holds whole goes there, this line left
        // empty (the first line, after a title, is the narrower).
        if (!continuesWord && out.lines.size() + 1 < maxLines) {
            const qreal next = widths[std::min<qsizetype>(out.lines.size() + 1, widths.size() - 1)];
            const qsizetype wordEnd = wordEndFrom(position);
            if (next > width && fits(text.mid(position, wordEnd - position).toString(), next)) {
                out.lines.append(QString());
                continue;
            }
        }
        // A word wider than the line: as much of it as fits, at least a character. The search doubles
        // from one character, so that a word of a thousand is measured only in pieces near the line's.
        qsizetype wordLength = 1;
        while (position + wordLength < n && !isBlank(text[position + wordLength]) && wordLength < longestLine)
            ++wordLength;
        qsizetype low = 1;
        qsizetype high = 2;
        while (high < wordLength && fits(prefix + text.mid(position, high).toString(), width)) {
            low = high;
            high *= 2;
        }
        high = std::min(high, wordLength) - 1;
        while (low < high) {
            const qsizetype middle = (low + high + 1) / 2;
            if (fits(prefix + text.mid(position, middle).toString(), width))
                low = middle;
            else
                high = middle - 1;
        }
        if (position + low < n && text[position + low].isLowSurrogate())
            low = low > 1 ? low - 1 : 2;
        out.lines.append(prefix + text.mid(position, low).toString());
        position += low;
        continuesWord = position < n && !isBlank(text[position]);
        position = blankEnd(position);
    }
    out.whole = true;
    return out;
}

} // namespace RequestText
