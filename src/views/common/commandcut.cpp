#include "views/common/commandcut.h"

#include "core/requesttext.h"

#include <QFontMetricsF>
#include <QList>

#include <limits>

namespace {

const QChar ellipsis(0x2026);
const QChar lineBreakMark(0x21B5);

// The most characters of a command any room shows on one line. A longer text is taken as too wide without
// being measured: a command of a megabyte costs a pass over it, not the shaping of all of it at each step
// of a search.
constexpr qsizetype longestShown = 1024;

CommandCut::Measure bounded(const CommandCut::Measure& measure)
{
    return [measure](QStringView text) {
        return text.size() > longestShown ? std::numeric_limits<qreal>::infinity() : measure(text);
    };
}

} // namespace

QString CommandCut::oneLine(QStringView command)
{
    return RequestText::oneLine(command);
}

namespace {

// The mark a hidden character is drawn as, "⟨U+202E⟩", is never parted either: it is at most this long.
const QChar markOpen(0x27E8);
const QChar markClose(0x27E9);
constexpr qsizetype longestMark = 10;

// Where the mark that `at` falls inside (after its start) begins, or -1.
qsizetype markAround(QStringView text, qsizetype at)
{
    for (qsizetype i = at - 1; i >= 0 && i >= at - longestMark; --i) {
        if (text[i] == markClose)
            return -1;
        if (text[i] == markOpen)
            return i;
    }
    return -1;
}

// A cut at `n` characters that never parts a surrogate pair or a mark.
qsizetype prefixLength(QStringView text, qsizetype n)
{
    if (n > 0 && n < text.size() && text[n - 1].isHighSurrogate())
        --n;
    if (n > 0 && n < text.size()) {
        if (const qsizetype mark = markAround(text, n); mark >= 0)
            n = mark;
    }
    return n;
}

qsizetype suffixStart(QStringView text, qsizetype start)
{
    if (start > 0 && start < text.size() && text[start].isLowSurrogate())
        ++start;
    if (start > 0 && start < text.size() && markAround(text, start) >= 0) {
        const qsizetype close = text.indexOf(markClose, start);
        start = close < 0 ? text.size() : close + 1;
    }
    return start;
}

// The largest n in [low, high] for which fits(n) holds, given that it holds for low and that it stops
// holding from some point on; low when nothing larger fits.
template <typename Fits>
qsizetype largestFitting(qsizetype low, qsizetype high, Fits fits)
{
    while (low < high) {
        const qsizetype middle = low + (high - low + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

QStringView trimmedEnd(QStringView text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

QStringView trimmedStart(QStringView text)
{
    while (!text.isEmpty() && text.front().isSpace())
        text = text.mid(1);
    return text;
}

// Its first and last characters around an ellipsis, as many as fit.
QString cutInMiddle(QStringView text, qreal width, const CommandCut::Measure& measure)
{
    if (measure(text) <= width)
        return text.toString();
    auto cut = [text](qsizetype kept) {
        const qsizetype left = prefixLength(text, (kept + 1) / 2);
        const qsizetype right = text.size() - suffixStart(text, text.size() - kept / 2);
        return text.left(left).toString() + ellipsis + text.right(right).toString();
    };
    const qsizetype kept =
        largestFitting(0, text.size() - 1, [&](qsizetype n) { return measure(cut(n)) <= width; });
    return cut(kept);
}

// The end of a command's first word, the program it runs, after any spaces before it.
qsizetype programNameEnd(QStringView command)
{
    qsizetype end = 0;
    while (end < command.size() && command[end].isSpace())
        ++end;
    while (end < command.size() && !command[end].isSpace())
        ++end;
    return end;
}

// A command's chain: the commands and, between them, the operators with the spaces around them.
struct Piece {
    QStringView text;
    bool isOperator = false;
};

// Whether the `&` at `i` belongs to a redirection (`2>&1`, `>&2`, `&>file`) rather than sending a command to
// the background.
bool redirects(QStringView command, qsizetype i)
{
    return (i > 0 && (command[i - 1] == u'>' || command[i - 1] == u'<'))
        || (i + 1 < command.size() && command[i + 1] == u'>');
}

QList<Piece> chainOf(QStringView command)
{
    QList<Piece> pieces;
    qsizetype start = 0;
    QChar quote;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else if (c == u'\\' && quote == u'"')
                ++i;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            continue;
        }
        if (c == u'\\') {
            ++i;
            continue;
        }
        qsizetype length = 0;
        if (c == u';' || c == lineBreakMark)
            length = 1;
        else if (c == u'|')
            length = i + 1 < command.size() && (command[i + 1] == u'|' || command[i + 1] == u'&') ? 2 : 1;
        else if (c == u'&' && i + 1 < command.size() && command[i + 1] == u'&')
            length = 2;
        else if (c == u'&' && !redirects(command, i))
            length = 1;
        // The mark of a hidden character stays in sight as an operator does, without the spaces around it.
        const qsizetype markEnd = c == markOpen ? command.mid(i, longestMark).indexOf(markClose) : -1;
        if (markEnd > 0)
            length = markEnd + 1;
        if (length == 0)
            continue;
        qsizetype from = i;
        while (markEnd <= 0 && from > start && command[from - 1].isSpace())
            --from;
        qsizetype to = i + length;
        while (markEnd <= 0 && to < command.size() && command[to].isSpace())
            ++to;
        pieces.append({command.mid(start, from - start), false});
        pieces.append({command.mid(from, to - from), true});
        start = to;
        i = to - 1;
    }
    pieces.append({command.mid(start), false});
    return pieces;
}

// Whether a line may end before text[i]: after white space or a mark that parts the words of a command;
// a hyphen or an underscore only inside a word, so that an option's dash stays with its name.
bool breaksBefore(QStringView text, qsizetype i)
{
    if (i <= 0 || i >= text.size())
        return false;
    const QChar c = text[i - 1];
    if (c == u'-' || c == u'_')
        return i >= 2 && text[i - 2].isLetterOrNumber();
    static const QStringView marks = u"/\\,;:&|=+)]}>";
    return c.isSpace() || marks.contains(c);
}

// keepingOperators on a text of one line.
QString cutKeepingOperators(const QString& line, qreal width, const CommandCut::Measure& measure)
{
    if (measure(line) <= width)
        return line;
    const QList<Piece> chain = chainOf(line);
    if (chain.size() == 1)
        return cutInMiddle(line, width, measure);

    // Every command but the last, cut at its end to at most `kept` characters.
    const qsizetype last = chain.size() - 1;
    qsizetype longest = 1;
    for (qsizetype i = 0; i < last; ++i)
        longest = std::max(longest, chain[i].text.size());
    auto chained = [&chain, last](qsizetype kept, bool withLast) {
        QString out;
        for (qsizetype i = 0; i < last; ++i) {
            const Piece& piece = chain[i];
            if (piece.isOperator || piece.text.size() <= kept)
                out += piece.text;
            else
                out += trimmedEnd(piece.text.left(prefixLength(piece.text, kept))).toString() + ellipsis;
        }
        if (withLast)
            out += chain[last].text;
        return out;
    };
    if (measure(chained(1, true)) <= width) {
        const qsizetype kept =
            largestFitting(1, longest, [&](qsizetype n) { return measure(chained(n, true)) <= width; });
        return chained(kept, true);
    }

    // Even so the last command is too long: the commands before it take at most half the line, and it
    // loses its middle, while a few of its characters fit.
    const qsizetype kept =
        largestFitting(1, longest, [&](qsizetype n) { return measure(chained(n, false)) <= width / 2; });
    const QString before = chained(kept, false);
    const qreal room = width - measure(before);
    const QStringView lastCommand = chain[last].text;
    if (room >= measure(lastCommand.left(std::min<qsizetype>(6, lastCommand.size())).toString() + ellipsis))
        return before + cutInMiddle(lastCommand, room, measure);
    return cutInMiddle(line, width, measure);
}

} // namespace

CommandCut::Measure CommandCut::measureOf(const QFont& font)
{
    return [metrics = QFontMetricsF(font)](QStringView text) { return metrics.horizontalAdvance(text.toString()); };
}

QString CommandCut::keepingOperators(QStringView command, qreal width, const Measure& measureWidth)
{
    return cutKeepingOperators(CommandCut::oneLine(command), width, bounded(measureWidth));
}

CommandCut::Flow CommandCut::keepingOperatorsOver(QStringView command, const QList<qreal>& widths,
                                                  const Measure& measureWidth)
{
    const Measure measure = bounded(measureWidth);
    Flow flow;
    if (widths.isEmpty())
        return flow;
    const QString line = CommandCut::oneLine(command);
    if (measure(line) <= widths.last()) {
        flow.lines = QStringList(QList<QString>(widths.size() - 1));
        flow.lines.append(line);
        flow.text = line;
        return flow;
    }
    // Each line but the last takes what fits of the rest, back to the last space in its second half; what is
    // left must fit the last line. A cut too wide for that is made again narrower by what stood over.
    qreal room = 0;
    for (qreal width : widths)
        room += std::max<qreal>(width, 0);
    for (int attempt = 0; attempt < 32 && room > 0; ++attempt) {
        const QString cut = cutKeepingOperators(line, room, measure);
        QStringList lines;
        QStringView rest(cut);
        for (qsizetype i = 0; i + 1 < widths.size(); ++i) {
            qsizetype end = rest.size();
            if (measure(rest) > widths[i]) {
                end = largestFitting(0, rest.size(), [&](qsizetype n) { return measure(rest.left(n)) <= widths[i]; });
                end = prefixLength(rest, end);
                for (qsizetype at = end; at > end / 2; --at) {
                    if (rest[at - 1].isSpace() || (at < rest.size() && rest[at].isSpace())) {
                        end = at;
                        break;
                    }
                }
            }
            lines.append(trimmedEnd(rest.left(end)).toString());
            rest = trimmedStart(rest.mid(end));
        }
        const qreal over = measure(rest) - widths.last();
        if (over <= 0) {
            lines.append(rest.toString());
            return {lines, cut, cut != line};
        }
        room -= std::max<qreal>(over, 1);
    }
    // No room to speak of: the last line alone.
    const QString cut = cutKeepingOperators(line, std::max<qreal>(widths.last(), 0), measure);
    flow.lines = QStringList(QList<QString>(widths.size() - 1));
    flow.lines.append(cut);
    flow.text = cut;
    flow.cut = cut != line;
    return flow;
}

CommandCut::Lines CommandCut::lines(QStringView command, qreal width, const Measure& measureWidth, int maxLines)
{
    const Measure measure = bounded(measureWidth);
    const QString line = CommandCut::oneLine(command);
    QStringView rest(line);
    QString out;
    // Each line but the last: what fits, back to the last place it may end within its second half.
    for (int shown = 1; shown < maxLines && measure(rest) > width; ++shown) {
        qsizetype end = largestFitting(0, rest.size(), [&](qsizetype n) { return measure(rest.left(n)) <= width; });
        end = prefixLength(rest, std::max<qsizetype>(end, 1));
        for (qsizetype i = end; i > end / 2 && !rest[end].isSpace(); --i) {
            if (breaksBefore(rest, i)) {
                end = i;
                break;
            }
        }
        out += trimmedEnd(rest.left(end)).toString() + u'\n';
        rest = trimmedStart(rest.mid(end));
    }
    if (measure(rest) <= width)
        return {out + rest.toString(), false};

    // The last line: the end that fits after an ellipsis, from the first place a line may start within
    // its first half.
    const qsizetype kept =
        largestFitting(0, rest.size(), [&](qsizetype n) { return measure(QString(ellipsis) + rest.right(n).toString()) <= width; });
    qsizetype start = suffixStart(rest, rest.size() - kept);
    for (qsizetype i = start; i < rest.size() - kept / 2; ++i) {
        if (breaksBefore(rest, i)) {
            start = i;
            break;
        }
    }
    return {out + ellipsis + trimmedStart(rest.mid(start)).toString(), true};
}

CommandCut::Lines CommandCut::twoLines(QStringView command, qreal width, const Measure& measure)
{
    return lines(command, width, measure, 2);
}
