/*
 * Gathers and routes the HTTP requests sent to the hook server. append grows one buffer piece by
 * piece and reports incomplete, complete or tooLarge; it keeps how far UTF-8 was checked and the
 * blank line searched, so each call scans mostly the new bytes. The static helpers work on a
 * finished buffer: isRequestComplete repeats append's completion test without limits, and route
 * refuses bad UTF-8, any Origin and any Host but one loopback name with the listening port before
 * choosing the hook or health route.
 */
#include "hooks/httprequestparser.h"

#include <QList>

#include <limits>

namespace {

// The Content-Length needle is lowercase with one space after the colon, so only that spelling of
// the separator is found.
constexpr QByteArrayView kBlankLine = "\r\n\r\n";
constexpr QByteArrayView kLineEnd = "\r\n";
constexpr QByteArrayView kContentLength = "content-length: ";

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Only the haystack is lowered, so the needle must already be lowercase; returns the first
// matching offset, or -1.
qsizetype indexOfIgnoringAsciiCase(QByteArrayView haystack, QByteArrayView lowerNeedle)
{
    for (qsizetype start = 0; start + lowerNeedle.size() <= haystack.size(); ++start) {
        qsizetype i = 0;
        while (i < lowerNeedle.size() && lowerAscii(haystack[start + i]) == lowerNeedle[i])
            ++i;
        if (i == lowerNeedle.size())
            return start;
    }
    return -1;
}

bool equalsIgnoringAsciiCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// A decimal integer with an optional sign and nothing else; none when it does not fit 64 bits.
std::optional<qint64> parseDecimal(QByteArrayView text)
{
    // A sign alone or empty text gives none; digits are required after any sign.
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    quint64 magnitude = 0;
    // The negative limit is one larger, so "-9223372036854775808" fits while "9223372036854775808"
    // does not.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        const quint64 digit = quint64(text[i] - '0');
        // Rejects before multiplying whenever magnitude * 10 + digit would pass the limit: for
        // "9223372036854775808", magnitude 922337203685477580 exceeds (limit - 8) / 10 =
        // 922337203685477579 at the last digit.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The negation is done in unsigned arithmetic so that a magnitude of 2^63 becomes the smallest
    // qint64.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

// Log text for a header value a stranger chose: control characters shown as '?', and kept short.
QString printable(QByteArrayView value)
{
    // At most 200 bytes are decoded, then C0 controls and DEL become '?'.
    QString text = QString::fromUtf8(value.first(qMin<qsizetype>(value.size(), 200)));
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return text;
}

} // namespace

HttpRequestParser::HttpRequestParser(qsizetype maximumHeaderSize, qsizetype maximumBodySize)
    : m_maximumHeaderSize(maximumHeaderSize), m_maximumBodySize(maximumBodySize)
{
}

HttpRequestParser::Progress HttpRequestParser::append(QByteArrayView data)
{
    m_buffer.append(data);
    // The overall ceiling is one full header, its blank line and one full body: with the default
    // limits 16384 + 4 + 1048576 bytes.
    if (m_buffer.size() > m_maximumHeaderSize + kBlankLine.size() + m_maximumBodySize)
        return Progress::tooLarge;

    if (!m_utf8Invalid) {
        qsizetype validEnd = 0;
        // validEnd stops before an unfinished sequence, so its first bytes are checked again with
        // the next piece: a piece ending in E2 82 leaves m_utf8CheckedEnd before E2, and a
        // following AC completes it.
        const Utf8 check = checkUtf8(QByteArrayView(m_buffer).sliced(m_utf8CheckedEnd), &validEnd);
        m_utf8CheckedEnd += validEnd;
        m_utf8Invalid = check == Utf8::invalid;
    }
    // No byte that follows can make it valid again: it is answered (400) at once rather than at its deadline.
    if (m_utf8Invalid)
        return Progress::complete;

    // The header block is looked for only until it is found, and its Content-Length is read just
    // once, from the bytes before the blank line.
    if (m_headerEnd < 0) {
        // The blank line may straddle the previous piece and this one.
        const qsizetype from = qMax<qsizetype>(0, m_blankLineSearchedEnd - (kBlankLine.size() - 1));
        m_headerEnd = QByteArrayView(m_buffer).indexOf(kBlankLine, from);
        m_blankLineSearchedEnd = m_buffer.size();
        if (m_headerEnd >= 0)
            m_awaitedBodyLength = awaitedBodyLength(QByteArrayView(m_buffer).first(m_headerEnd));
    }
    // Without a blank line, a buffer longer than the header limit plus three bytes could only end
    // its header past the limit: with 16384, 16387 bytes still wait and 16388 are refused.
    if (m_headerEnd < 0)
        return m_buffer.size() > m_maximumHeaderSize + kBlankLine.size() - 1 ? Progress::tooLarge
                                                                              : Progress::incomplete;
    if (m_headerEnd > m_maximumHeaderSize)
        return Progress::tooLarge;

    const qsizetype bodyStart = m_headerEnd + kBlankLine.size();
    // A declared length above the body limit is refused before its body arrives, and so is a body
    // already longer than allowed.
    if (m_awaitedBodyLength && *m_awaitedBodyLength > qint64(m_maximumBodySize))
        return Progress::tooLarge;
    if (m_buffer.size() - bodyStart > m_maximumBodySize)
        return Progress::tooLarge;
    // A trailing unfinished UTF-8 sequence keeps the request waiting even when the declared length
    // has been reached.
    if (m_utf8CheckedEnd != m_buffer.size())
        return Progress::incomplete;
    // With no Content-Length, an unreadable one or a negative one, the request is complete as soon
    // as its header ends.
    if (m_awaitedBodyLength && qint64(m_buffer.size() - bodyStart) < *m_awaitedBodyLength)
        return Progress::incomplete;
    return Progress::complete;
}

// Accepts only well-formed UTF-8: leads 80–C1 and F5–FF are invalid, and the narrowed range of the
// second byte rejects overlong forms such as E0 80 80, surrogates such as ED A0 80, and values
// past U+10FFFF. validEnd is the offset of the first byte of the failing or unfinished sequence.
HttpRequestParser::Utf8 HttpRequestParser::checkUtf8(QByteArrayView bytes, qsizetype* validEnd)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        qsizetype length;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;  // overlong
            else if (lead == 0xED)
                high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;  // overlong
            else if (lead == 0xF4)
                high = 0x8F;  // above U+10FFFF
        } else {
            *validEnd = i;
            return Utf8::invalid;
        }
        for (qsizetype k = 1; k < length; ++k) {
            // Truncated is reported only when the bytes run out and every byte of the sequence so
            // far was allowed.
            if (i + k == n) {
                *validEnd = i;
                return Utf8::truncated;
            }
            const unsigned char c = s[i + k];
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
                *validEnd = i;
                return Utf8::invalid;
            }
        }
        i += length;
    }
    *validEnd = n;
    return Utf8::valid;
}

bool HttpRequestParser::isValidUtf8(QByteArrayView bytes)
{
    qsizetype validEnd = 0;
    return checkUtf8(bytes, &validEnd) == Utf8::valid;
}

// A GET awaits no body whatever its headers say; otherwise the first case-insensitive
// "content-length: " in the block is read, up to the next carriage return or the block's end.
std::optional<qint64> HttpRequestParser::awaitedBodyLength(QByteArrayView headerBlock)
{
    if (headerBlock.startsWith("GET "))
        return std::nullopt;
    const qsizetype name = indexOfIgnoringAsciiCase(headerBlock, kContentLength);
    if (name < 0)
        return std::nullopt;
    const qsizetype valueStart = name + kContentLength.size();
    qsizetype valueEnd = headerBlock.indexOf('\r', valueStart);
    if (valueEnd < 0)
        valueEnd = headerBlock.size();
    // An empty, spaced or otherwise unreadable value makes the request complete as it stands.
    return parseDecimal(headerBlock.sliced(valueStart, valueEnd - valueStart));
}

// Invalid UTF-8 counts as complete, so such a request is answered at once rather than held until
// its deadline.
bool HttpRequestParser::isRequestComplete(QByteArrayView buffer)
{
    qsizetype validEnd = 0;
    switch (checkUtf8(buffer, &validEnd)) {
    case Utf8::invalid:
        return true;
    case Utf8::truncated:
        return false;
    case Utf8::valid:
        break;
    }
    const qsizetype headerEnd = buffer.indexOf(kBlankLine);
    if (headerEnd < 0)
        return false;
    const auto awaited = awaitedBodyLength(buffer.first(headerEnd));
    return !awaited || qint64(buffer.size() - headerEnd - kBlankLine.size()) >= *awaited;
}

HttpRequestParser::Route HttpRequestParser::route(QByteArrayView buffer, quint16 port)
{
    using Kind = Route::Kind;
    if (!isValidUtf8(buffer))
        return {Kind::badRequest, {}, {}};
    // Without a line end the whole buffer is the request line; without a blank line there is no
    // header block to check, and noBody is returned.
    const qsizetype requestLineEnd = buffer.indexOf(kLineEnd);
    const QByteArrayView requestLine = requestLineEnd < 0 ? buffer : buffer.first(requestLineEnd);
    const qsizetype headerEnd = buffer.indexOf(kBlankLine);
    if (headerEnd < 0)
        return {Kind::noBody, {}, {}};

    // Only our hook script may talk to us: it sends a loopback Host with our port and never an Origin.
    // A browser page can post here without a preflight; its request carries an Origin, or a Host that
    // names another site which resolves to this machine.
    std::optional<QByteArrayView> host;
    int hostCount = 0;
    const QByteArrayView headerBlock = buffer.first(headerEnd);
    qsizetype lineStart = requestLineEnd < 0 ? headerBlock.size() : requestLineEnd + kLineEnd.size();
    while (lineStart < headerBlock.size()) {
        qsizetype lineEnd = headerBlock.indexOf(kLineEnd, lineStart);
        if (lineEnd < 0)
            lineEnd = headerBlock.size();
        const QByteArrayView line = headerBlock.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + kLineEnd.size();
        const qsizetype colon = line.indexOf(':');
        // Header lines without a colon are skipped; names and values are trimmed before being
        // compared.
        if (colon < 0)
            continue;
        const QByteArrayView name = line.first(colon).trimmed();
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (equalsIgnoringAsciiCase(name, "origin"))
            return {Kind::forbidden, {}, QStringLiteral("Origin ") + printable(value)};
        if (equalsIgnoringAsciiCase(name, "host")) {
            host = value;
            ++hostCount;
        }
    }
    if (hostCount != 1)
        return {Kind::forbidden, {}, hostCount == 0 ? QStringLiteral("no Host") : QStringLiteral("several Host headers")};
    const QByteArray portSuffix = ':' + QByteArray::number(port);
    const bool loopbackHost = host->endsWith(portSuffix) && [&] {
        const QByteArrayView name = host->chopped(portSuffix.size());
        return name == "127.0.0.1" || name == "[::1]" || equalsIgnoringAsciiCase(name, "localhost");
    }();
    if (!loopbackHost)
        return {Kind::forbidden, {}, QStringLiteral("Host ") + printable(*host)};

    // The request line is matched by substring, with the hook route tried first; the body is every
    // byte after the blank line, whatever Content-Length declared.
    if (requestLine.contains("POST /hook"))
        return {Kind::hook, buffer.sliced(headerEnd + kBlankLine.size()).toByteArray(), {}};
    if (requestLine.contains("GET /health"))
        return {Kind::health, {}, {}};
    return {Kind::notFound, {}, {}};
}
