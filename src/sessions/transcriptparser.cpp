/*
 * Shared helpers for transcript files: removing agent markup from user text, strict UTF-8 decoding
 * and repair of byte ranges cut at arbitrary offsets, line-break search, JSON parsing, and
 * counting or cutting by grapheme cluster. TranscriptLineReader reads a device in chunks into one
 * buffer. next() looks for line feeds, and fill() moves the unread rest to the front, appends a
 * chunk and writes space padding after it, so a parser may read past a line's end. startSkipping()
 * marks an over-long line, which next() then drops up to its feed, while m_consumed counts the
 * bytes passed for good.
 */
#include "sessions/transcriptparser.h"

#include "core/debuglog.h"
#include "sessions/transcriptrecordparser.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QtAlgorithms>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// stripSystemTags removes each of these tags together with everything between its opening and
// closing tag.
constexpr const char16_t* kSystemTagNames[] = {
    u"local-command-caveat", u"system-reminder", u"command-name", u"command-message", u"command-args",
    u"local-command-stdout", u"ide_opened_file", u"ide_visible_files", u"ide_active_file", u"ide_selection",
    u"ide_diagnostics", u"ide_context",
};

bool isContinuationByte(char byte)
{
    // Continuation bytes have the form 10xxxxxx.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the sequence a lead byte announces; 0 for a byte that cannot start one.
int sequenceLength(char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80)
        return 1;
    if ((value & 0xE0) == 0xC0)
        return 2;
    if ((value & 0xF0) == 0xE0)
        return 3;
    if ((value & 0xF8) == 0xF0)
        return 4;
    // A continuation byte, or one of 0xF8 to 0xFF.
    return 0;
}

bool isTranscriptLineBreak(char byte)
{
    // These are exactly the bytes 0x0A to 0x0D, a contiguous range that the SSE2 search in
    // nextTranscriptLineBreak depends on.
    return byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f';
}

constexpr qsizetype kReadChunk = 1 << 16;

} // namespace

QString stripSystemTags(const QString& text)
{
    // No '<' means no tag can match, so the text is returned without a copy.
    if (!text.contains(QLatin1Char('<')))
        return text;
    QString result = text;
    for (const char16_t* name : kSystemTagNames) {
        const QString open = QLatin1Char('<') + QString::fromUtf16(name) + QLatin1Char('>');
        const QString close = QStringLiteral("</") + QString::fromUtf16(name) + QLatin1Char('>');
        for (;;) {
            const qsizetype start = result.indexOf(open);
            if (start < 0)
                break;
            // The close tag is searched only after the open tag. An open tag with no close after
            // it ends the work for that name, so later pairs of the same name stay.
            const qsizetype end = result.indexOf(close, start);
            if (end < 0)
                break;
            result.remove(start, end + close.size() - start);
        }
    }
    // Lazy match, so each block ends at the first closing ide_ tag; it also catches ide_ tags
    // missing from the list, and the two names need not match.
    static const QRegularExpression ideBlock(QStringLiteral("<ide_[a-z_]+>[\\s\\S]*?</ide_[a-z_]+>"));
    if (!ideBlock.isValid())
        return result;
    return result.remove(ideBlock);
}

std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes)
{
    // Stateless keeps nothing for a later call, so an incomplete sequence at the end counts as an
    // error instead of being held back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArrayView withoutLeadingContinuationBytes(QByteArrayView bytes)
{
    qsizetype skip = 0;
    // A UTF-8 character has at most three continuation bytes, so more than three can't come from a
    // single cut character.
    while (skip < 3 && skip < bytes.size() && isContinuationByte(bytes[skip]))
        ++skip;
    return bytes.sliced(skip);
}

QByteArrayView withoutIncompleteTrailingSequence(QByteArrayView bytes)
{
    // Look back over at most three continuation bytes for the lead byte of the last sequence.
    qsizetype lead = bytes.size() - 1;
    int continuations = 0;
    while (lead >= 0 && continuations < 3 && isContinuationByte(bytes[lead])) {
        --lead;
        ++continuations;
    }
    // Empty input, or input made only of continuation bytes, is returned unchanged.
    if (lead < 0)
        return bytes;
    const int length = sequenceLength(bytes[lead]);
    // For a three-byte lead followed by one continuation byte at the end, size - lead is 2, which
    // is less than 3, so both bytes are dropped. An invalid lead (length 0) is left in place.
    if (length > 1 && bytes.size() - lead < length)
        return bytes.first(lead);
    return bytes;
}

QList<QByteArrayView> splitTranscriptLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = nextTranscriptLineBreak(text, start);
        // Always appends at least one line: empty text gives one empty line, and a trailing break
        // gives an empty last line.
        lines.append(text.sliced(start, end - start));
        if (end == text.size())
            return lines;
        start = end + 1;
    }
}

qsizetype nextTranscriptLineBreak(QByteArrayView text, qsizetype from)
{
    // The four breaks are the bytes 0x0A to 0x0D: one pass looks for all of them, sixteen bytes a step.
    const char* const data = text.data();
    qsizetype at = from;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8('\n');
    const __m128i span = _mm_set1_epi8('\r' - '\n');
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i offset = _mm_sub_epi8(bytes, first);
        // Subtracting '\n' maps the bytes 0x0A to 0x0D to 0 to 3, and smaller bytes wrap to large
        // values. min(offset, 3) equals offset only for those four, and the movemask's lowest set
        // bit is the first break: bit 5 means byte at + 5.
        const int breaks = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset));
        if (breaks != 0)
            return at + qCountTrailingZeroBits(uint(breaks));
    }
#endif
    // Handles the last bytes that don't fill 16, or every byte when SSE2 is absent.
    for (; at < text.size(); ++at) {
        if (isTranscriptLineBreak(data[at]))
            return at;
    }
    return text.size();
}

std::optional<QJsonObject> parseJsonObject(QByteArrayView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonArray> contentBlocks(const QJsonObject& message)
{
    const QJsonValue content = message.value(QLatin1String("content"));
    if (!content.isArray())
        return std::nullopt;
    const QJsonArray blocks = content.toArray();
    // A single element that isn't an object rejects the whole array.
    for (const QJsonValue& block : blocks) {
        if (!block.isObject())
            return std::nullopt;
    }
    return blocks;
}

QString trimmedSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.sliced(start, end - start).toString();
}

QString lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    // `end > 1` keeps a lone leading slash. "/a/b//" becomes "/a/b" and gives "b". "///" becomes
    // "/" and gives "/". A path with no slash is returned whole.
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    const QString trimmed = path.left(end);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary returns -1 past the end; every boundary after position 0 closes one cluster,
    // so empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString leftGraphemes(const QString& text, qsizetype count)
{
    // A cluster has at least one code unit, so a text this short has no more than `count`
    // clusters.
    if (text.size() <= count)   // no more characters than code units
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        // The text holds fewer clusters than `count`, so all of it is returned.
        if (next < 0)
            return text;
        position = next;
    }
    return text.left(position);
}

QString cutWithEllipsis(const QString& text, qsizetype length)
{
    if (text.size() <= length || graphemeCount(text) <= length)
        return text;
    // With a length of 5, a 7-cluster text gives its first 4 clusters and "…", which is 5 in all.
    return leftGraphemes(text, length - 1) + QStringLiteral("…");
}

TranscriptLineReader::TranscriptLineReader(QIODevice& device)
    : TranscriptLineReader(device, Options())
{
}

TranscriptLineReader::TranscriptLineReader(QIODevice& device, Options options)
    : m_device(device)
    , m_options(std::move(options))
    , m_skipping(m_options.startsInsideLongLine)
{
}

bool TranscriptLineReader::next(QByteArrayView& line)
{
    qsizetype searchFrom = m_start;
    for (;;) {
        const char* from = m_buffer.constData() + searchFrom;
        // Only line feeds end a line here, unlike splitTranscriptLines. searchFrom skips bytes
        // already searched before the last fill.
        const void* found = m_end > searchFrom ? std::memchr(from, '\n', size_t(m_end - searchFrom)) : nullptr;
        if (found) {
            const qsizetype feed = static_cast<const char*>(found) - m_buffer.constData();
            m_consumed += feed + 1 - m_start;
            // A line found whole in the buffer is still skipped when it is longer than the limit.
            if (!m_skipping && feed - m_start > m_options.lineLimit)
                startSkipping();
            if (m_skipping) {
                // The end of a line too long to read: the next one follows.
                m_skipping = false;
                ++m_skippedLines;
                m_start = feed + 1;
                searchFrom = m_start;
                continue;
            }
            line = QByteArrayView(m_buffer.constData() + m_start, feed - m_start);
            m_start = feed + 1;
            m_lineEnded = true;
            return true;
        }
        // With no feed yet, the limit is checked on the bytes held so far, so skipping begins
        // before the whole line has been read.
        if (!m_skipping && m_end - m_start > m_options.lineLimit)
            startSkipping();
        if (m_skipping) {
            // Nothing of it is kept: its bytes so far are passed for good.
            m_consumed += m_end - m_start;
            m_start = m_end;
        }
        if (m_atEnd) {
            // At the end of the file, the unread rest is given as a last line without a feed, and
            // lineEnded() reports false.
            if (m_start >= m_end)
                return false;
            line = QByteArrayView(m_buffer.constData() + m_start, m_end - m_start);
            m_start = m_end;
            m_lineEnded = false;
            return true;
        }
        const qsizetype searched = m_end - m_start;
        if (!fill())
            return false;
        // fill moves the unread bytes to offset 0. If 10 bytes were searched without a feed, the
        // search resumes at offset 10, in the new bytes only.
        searchFrom = m_start + searched;
    }
}

void TranscriptLineReader::startSkipping()
{
    m_skipping = true;
    // The limit is shown in MiB when it is a whole number of them; the default prints "32 MiB".
    debugLog(QStringLiteral("TranscriptLineReader: skipped a line longer than %1 in ")
                 .arg(m_options.lineLimit % (1024 * 1024) == 0
                          ? QStringLiteral("%1 MiB").arg(m_options.lineLimit / (1024 * 1024))
                          : QStringLiteral("%1 bytes").arg(m_options.lineLimit))
             + loggedValue(m_options.path));
}

// Moves the unread rest to the front of the buffer and appends the next chunk of the file.
bool TranscriptLineReader::fill()
{
    // Cancellation is checked only here, so a read stops between chunks, never inside one.
    if (m_options.cancel && m_options.cancel->load(std::memory_order_relaxed)) {
        m_cancelled = true;
        return false;
    }
    const qsizetype unread = m_end - m_start;
    // The source and destination may overlap, hence memmove.
    if (m_start > 0 && unread > 0)
        std::memmove(m_buffer.data(), m_buffer.constData() + m_start, size_t(unread));
    m_start = 0;
    m_end = unread;
    // The buffer only grows: room for the unread rest, one chunk and the padding.
    const qsizetype wanted = m_end + kReadChunk + TranscriptRecordParser::kPadding;
    if (m_buffer.size() < wanted)
        m_buffer.resize(wanted);
    const qint64 got = m_device.read(m_buffer.data() + m_end, kReadChunk);
    if (got < 0) {
        m_failed = true;
        // After a read error nothing stays buffered, and next() returns false.
        m_buffer.clear();
        m_end = 0;
        return false;
    }
    m_end += got;
    // The padding lies past m_end but within the buffer's size, which is why readableFrom counts
    // up to the buffer's end.
    std::memset(m_buffer.data() + m_end, ' ', size_t(TranscriptRecordParser::kPadding));
    // A read of 0 bytes marks the end of the file. The next pass of next() then returns any rest
    // as a last line.
    if (got == 0)
        m_atEnd = true;
    return true;
}
