#include "sessions/transcriptparser.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace {

constexpr const char16_t* kSystemTagNames[] = {
    u"local-command-caveat", u"system-reminder", u"command-name", u"command-message", u"command-args",
    u"local-command-stdout", u"ide_opened_file", u"ide_visible_files", u"ide_active_file", u"ide_selection",
    u"ide_diagnostics", u"ide_context",
};

bool isContinuationByte(char byte)
{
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
    return 0;
}

bool isTranscriptLineBreak(char byte)
{
    return byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f';
}

constexpr qsizetype kReadChunk = 1 << 20;

} // namespace

QString stripSystemTags(const QString& text)
{
    QString result = text;
    for (const char16_t* name : kSystemTagNames) {
        const QString open = QLatin1Char('<') + QString::fromUtf16(name) + QLatin1Char('>');
        const QString close = QStringLiteral("</") + QString::fromUtf16(name) + QLatin1Char('>');
        for (;;) {
            const qsizetype start = result.indexOf(open);
            if (start < 0)
                break;
            const qsizetype end = result.indexOf(close, start);
            if (end < 0)
                break;
            result.remove(start, end + close.size() - start);
        }
    }
    static const QRegularExpression ideBlock(QStringLiteral("<ide_[a-z_]+>[\\s\\S]*?</ide_[a-z_]+>"));
    if (!ideBlock.isValid())
        return result;
    return result.remove(ideBlock);
}

std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArrayView withoutLeadingContinuationBytes(QByteArrayView bytes)
{
    qsizetype skip = 0;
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
    if (lead < 0)
        return bytes;
    const int length = sequenceLength(bytes[lead]);
    if (length > 1 && bytes.size() - lead < length)
        return bytes.first(lead);
    return bytes;
}

QList<QByteArrayView> splitTranscriptLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isTranscriptLineBreak(text[i])) {
            lines.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.sliced(start));
    return lines;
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
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString leftGraphemes(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        position = next;
    }
    return text.left(position);
}

QString cutWithEllipsis(const QString& text, qsizetype length)
{
    if (graphemeCount(text) <= length)
        return text;
    return leftGraphemes(text, length - 3) + QStringLiteral("...");
}

TranscriptLineReader::TranscriptLineReader(QIODevice& device)
    : m_device(device)
{
}

bool TranscriptLineReader::next(QByteArray& line)
{
    qsizetype searchFrom = m_start;
    for (;;) {
        const qsizetype feed = m_buffer.indexOf('\n', searchFrom);
        if (feed >= 0) {
            line = m_buffer.sliced(m_start, feed - m_start);
            m_start = feed + 1;
            return true;
        }
        if (m_atEnd) {
            if (m_start >= m_buffer.size())
                return false;
            line = m_buffer.sliced(m_start);
            m_start = m_buffer.size();
            return true;
        }
        searchFrom = m_buffer.size() - m_start;
        if (!fill())
            return false;
    }
}

// Moves the unread rest to the front of the buffer and appends the next chunk of the file.
bool TranscriptLineReader::fill()
{
    m_buffer.remove(0, m_start);
    m_start = 0;
    const qsizetype had = m_buffer.size();
    m_buffer.resize(had + kReadChunk);
    const qint64 got = m_device.read(m_buffer.data() + had, kReadChunk);
    if (got < 0) {
        m_failed = true;
        m_buffer.clear();
        return false;
    }
    m_buffer.resize(had + got);
    if (got == 0)
        m_atEnd = true;
    return true;
}
