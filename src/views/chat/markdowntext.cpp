#include "views/chat/markdowntext.h"

#include "views/chat/linkdetector.h"

namespace {

using Part = MarkdownText::InlinePart;
using Segment = MarkdownText::Segment;

QStringView trimmed(QStringView text, bool (*isTrimmed)(QChar))
{
    while (!text.isEmpty() && isTrimmed(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isTrimmed(text.back()))
        text.chop(1);
    return text;
}

bool isLineBreakOrWhiteSpace(QChar c)
{
    return MarkdownText::isLineBreak(c) || MarkdownText::isWhiteSpace(c);
}

// The first line feed that stands alone: one right after a carriage return is half of a line-break pair,
// which is a character of its own.
qsizetype firstLoneLineFeed(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            return i;
    }
    return -1;
}

const QStringView fence = u"```";

// The white space that emphasis may neither begin nor end with: every Unicode white-space character,
// line breaks included.
bool isEmphasisSpace(QChar c)
{
    return c.isSpace();
}

// Finds, for bounds that never decrease, the first position at or after the bound where a condition
// holds. The position only moves forward, so a whole pass over a text costs time linear in its length.
template <typename Condition>
class ForwardSearch
{
public:
    ForwardSearch(qsizetype size, Condition condition) : m_size(size), m_condition(condition) {}

    // The first position >= bound where the condition holds, or the text's size when there is none.
    qsizetype from(qsizetype bound)
    {
        if (m_position < bound)
            m_position = bound;
        while (m_position < m_size && !m_condition(m_position))
            ++m_position;
        return m_position;
    }

private:
    qsizetype m_position = 0;
    const qsizetype m_size;
    Condition m_condition;
};

Part styledPart(QStringView match)
{
    // Classified by the beginning; what is cut from the end never reaches back past what the beginning
    // left.
    Part::Kind kind = Part::Kind::italic;
    qsizetype delimiter = 1;
    if (match.startsWith(u'`')) {
        kind = Part::Kind::code;
    } else if (match.startsWith(u"***")) {
        kind = Part::Kind::boldItalic;
        delimiter = 3;
    } else if (match.startsWith(u"**")) {
        kind = Part::Kind::bold;
        delimiter = 2;
    }
    QStringView inner = match.mid(delimiter);
    inner.chop(std::min(delimiter, inner.size()));
    return {kind, inner.toString(), {}};
}

} // namespace

bool MarkdownText::isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

bool MarkdownText::isWhiteSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

namespace {

// Walks a text's fences as segments() reads them, handing each code block to `block` with the prose
// before it, its label, its code and whether a closing fence ends it. Returns the prose after the last
// block.
template <typename Block>
QStringView walkFences(QStringView text, Block block)
{
    QStringView rest = text;
    qsizetype opening;
    while ((opening = rest.indexOf(fence)) >= 0) {
        const QStringView prose = rest.left(opening);
        QStringView body = rest.mid(opening + fence.size());
        QStringView lang;
        const qsizetype lineFeed = firstLoneLineFeed(body);
        if (lineFeed >= 0) {
            lang = body.left(lineFeed);
            body = body.mid(lineFeed + 1);
        }

        const qsizetype closing = body.indexOf(fence);
        if (closing < 0) {
            block(prose, lang, body, false);
            return {};
        }
        block(prose, lang, body.left(closing), true);
        rest = body.mid(closing + fence.size());
    }
    return rest;
}

} // namespace

QList<MarkdownText::Segment> MarkdownText::segments(QStringView text)
{
    QList<Segment> result;
    const QStringView rest = walkFences(text, [&result](QStringView prose, QStringView lang, QStringView code, bool) {
        if (!trimmed(prose, isLineBreakOrWhiteSpace).isEmpty())
            result.append(Segment::prose(trimmed(prose, isLineBreak).toString()));
        result.append(Segment::codeBlock(trimmed(lang, isWhiteSpace).toString(), trimmed(code, isLineBreak).toString()));
    });
    if (!trimmed(rest, isLineBreakOrWhiteSpace).isEmpty())
        result.append(Segment::prose(trimmed(rest, isLineBreak).toString()));
    return result;
}

bool MarkdownText::endsInsideCode(QStringView text)
{
    bool open = false;
    walkFences(text, [&open](QStringView, QStringView, QStringView, bool closed) { open = !closed; });
    return open;
}

QList<MarkdownText::InlinePart> MarkdownText::parseInline(QStringView text)
{
    const qsizetype size = text.size();
    auto at = [text, size](qsizetype i) { return i < size ? text[i] : QChar(); };
    auto asterisks = [&](qsizetype i, qsizetype count) {
        for (qsizetype k = i; k < i + count; ++k) {
            if (at(k) != u'*')
                return false;
        }
        return true;
    };
    // A closing delimiter of `count` asterisks at k, after a character that is not white space.
    auto closes = [&](qsizetype count) {
        return [&, count](qsizetype k) { return k >= 1 && asterisks(k, count) && !isEmphasisSpace(text[k - 1]); };
    };
    ForwardSearch nextBacktick(size, [text](qsizetype k) { return text[k] == u'`'; });
    ForwardSearch nextLineBreak(size, [text](qsizetype k) { return isLineBreak(text[k]); });
    using CloseSearch = ForwardSearch<decltype(closes(1))>;
    CloseSearch nextClose[3] = {CloseSearch(size, closes(1)), CloseSearch(size, closes(2)),
                                CloseSearch(size, closes(3))};

    // The end of the match that starts at `start`, or -1. The alternatives in their order: code span,
    // then three, two and one asterisks.
    auto matchEnd = [&](qsizetype start) -> qsizetype {
        if (text[start] == u'`') {
            if (start + 1 < size && text[start + 1] != u'`') {
                const qsizetype closing = nextBacktick.from(start + 1);
                if (closing < size)
                    return closing + 1;
            }
            return -1;
        }
        for (qsizetype count = 3; count >= 1; --count) {
            if (!asterisks(start, count))
                continue;
            const qsizetype inner = start + count;
            if (inner >= size || isEmphasisSpace(text[inner]) || isLineBreak(text[inner]))
                continue;
            // Every search is asked with bounds that grow with `start`; the delimiters hold no line break,
            // so the first one from `start` is the first one inside the run.
            const qsizetype closing = nextClose[count - 1].from(inner + 1);
            if (closing < size && nextLineBreak.from(start) >= closing)
                return closing + count;
        }
        return -1;
    };

    QList<Part> parts;
    qsizetype plainStart = 0;
    qsizetype position = 0;
    while (position < size) {
        const qsizetype end = matchEnd(position);
        if (end < 0) {
            ++position;
            continue;
        }
        if (position > plainStart)
            parts.append({Part::Kind::plain, text.mid(plainStart, position - plainStart).toString(), {}});
        parts.append(styledPart(text.mid(position, end - position)));
        position = end;
        plainStart = end;
    }
    if (size > plainStart)
        parts.append({Part::Kind::plain, text.mid(plainStart).toString(), {}});
    if (parts.isEmpty())
        parts.append({Part::Kind::plain, text.toString(), {}});
    return detectLinks(parts);
}

QList<MarkdownText::InlinePart> MarkdownText::detectLinks(const QList<InlinePart>& parts)
{
    QList<Part> result;
    result.reserve(parts.size());
    for (const Part& part : parts) {
        if (part.kind != Part::Kind::plain) {
            result.append(part);
            continue;
        }
        const QList<LinkDetector::Link> links = LinkDetector::find(part.text);
        if (links.isEmpty()) {
            result.append(part);
            continue;
        }
        qsizetype position = 0;
        for (const LinkDetector::Link& link : links) {
            if (link.start > position)
                result.append({Part::Kind::plain, part.text.mid(position, link.start - position), {}});
            result.append({Part::Kind::link, part.text.mid(link.start, link.length), link.url});
            position = link.start + link.length;
        }
        if (position < part.text.size())
            result.append({Part::Kind::plain, part.text.mid(position), {}});
    }
    return result;
}
