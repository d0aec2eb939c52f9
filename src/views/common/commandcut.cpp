#include "views/common/commandcut.h"

#include <QFontMetricsF>
#include <QList>

namespace {

const QChar ellipsis(0x2026);
const QChar lineBreakMark(0x21B5);

} // namespace

QString CommandCut::oneLine(QStringView command)
{
    QString out;
    out.reserve(command.size());
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        if (c == u'\r' && i + 1 < command.size() && command[i + 1] == u'\n')
            continue;
        const bool isBreak = c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
        out.append(isBreak ? lineBreakMark : c);
    }
    return out;
}

namespace {

// A cut at `n` characters that never parts a surrogate pair.
qsizetype prefixLength(QStringView text, qsizetype n)
{
    if (n > 0 && n < text.size() && text[n - 1].isHighSurrogate())
        --n;
    return n;
}

qsizetype suffixStart(QStringView text, qsizetype start)
{
    if (start > 0 && start < text.size() && text[start].isLowSurrogate())
        ++start;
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
            length = i + 1 < command.size() && command[i + 1] == u'|' ? 2 : 1;
        else if (c == u'&' && i + 1 < command.size() && command[i + 1] == u'&')
            length = 2;
        if (length == 0)
            continue;
        qsizetype from = i;
        while (from > start && command[from - 1].isSpace())
            --from;
        qsizetype to = i + length;
        while (to < command.size() && command[to].isSpace())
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

// keepingOperators on a text of one line; `keepsChain`, when given, learns whether its operators and its end
// stayed in sight.
QString cutKeepingOperators(const QString& line, qreal width, const CommandCut::Measure& measure, bool* keepsChain)
{
    if (keepsChain)
        *keepsChain = true;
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
    // Whether each command before the last, cut to `kept` characters, still shows the program it runs.
    auto namesKept = [&chain, last](qsizetype kept) {
        for (qsizetype i = 0; i < last; ++i) {
            if (!chain[i].isOperator && kept < chain[i].text.size() && kept < programNameEnd(chain[i].text))
                return false;
        }
        return true;
    };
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
        if (keepsChain)
            *keepsChain = namesKept(kept);
        return chained(kept, true);
    }

    // Even so the last command is too long: the commands before it take at most half the line, and it
    // loses its middle, while a few of its characters fit.
    const qsizetype kept =
        largestFitting(1, longest, [&](qsizetype n) { return measure(chained(n, false)) <= width / 2; });
    const QString before = chained(kept, false);
    const qreal room = width - measure(before);
    const QStringView lastCommand = chain[last].text;
    if (room >= measure(lastCommand.left(std::min<qsizetype>(6, lastCommand.size())).toString() + ellipsis)) {
        const QString lastCut = cutInMiddle(lastCommand, room, measure);
        if (keepsChain)
            *keepsChain = namesKept(kept) && QStringView(lastCut).startsWith(lastCommand.left(programNameEnd(lastCommand)));
        return before + lastCut;
    }
    if (keepsChain)
        *keepsChain = false;
    return cutInMiddle(line, width, measure);
}

} // namespace

CommandCut::Measure CommandCut::measureOf(const QFont& font)
{
    return [metrics = QFontMetricsF(font)](QStringView text) { return metrics.horizontalAdvance(text.toString()); };
}

QString CommandCut::keepingOperators(QStringView command, qreal width, const Measure& measure)
{
    return cutKeepingOperators(CommandCut::oneLine(command), width, measure, nullptr);
}

CommandCut::Flow CommandCut::keepingOperatorsOver(QStringView command, const QList<qreal>& widths,
                                                  const Measure& measure)
{
    Flow flow;
    if (widths.isEmpty())
        return flow;
    const QString line = CommandCut::oneLine(command);
    if (measure(line) <= widths.last()) {
        flow.lines = QStringList(QList<QString>(widths.size() - 1));
        flow.lines.append(line);
        flow.keepsChain = true;
        return flow;
    }
    // Each line but the last takes what fits of the rest, back to the last space in its second half; what is
    // left must fit the last line. A cut too wide for that is made again narrower by what stood over.
    qreal room = 0;
    for (qreal width : widths)
        room += std::max<qreal>(width, 0);
    for (int attempt = 0; attempt < 32 && room > 0; ++attempt) {
        bool keepsChain = true;
        const QString cut = cutKeepingOperators(line, room, measure, &keepsChain);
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
            return {lines, cut != line, keepsChain};
        }
        room -= std::max<qreal>(over, 1);
    }
    // No room to speak of: the last line alone.
    bool keepsChain = true;
    const QString cut = cutKeepingOperators(line, std::max<qreal>(widths.last(), 0), measure, &keepsChain);
    flow.lines = QStringList(QList<QString>(widths.size() - 1));
    flow.lines.append(cut);
    flow.cut = cut != line;
    flow.keepsChain = keepsChain;
    return flow;
}

CommandCut::Lines CommandCut::lines(QStringView command, qreal width, const Measure& measure, int maxLines)
{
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
