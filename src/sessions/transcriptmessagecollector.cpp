/*
 * Turns the lines of a transcript into chat messages. addLines checks the stretch is valid UTF-8,
 * splits it at line breaks and trims each piece, then hands every record the parser yields to
 * addRecord. addRecord keeps only "user" and "assistant" records that carry a message, and addUser
 * or addAssistant turn them into messages for collect. collect counts every message, bounds its
 * texts and keeps the newest `limit` in a ring. messages() unrolls that ring oldest first, and
 * only then builds ids and parses time stamps.
 */
#include "sessions/transcriptmessagecollector.h"

#include "core/textcut.h"
#include "sessions/transcriptparser.h"
#include "sessions/transcriptrecordparser.h"

#include <QStringList>
#include <QUuid>

namespace {

// Spaces and tabs at both ends of a line, at the byte level (both are single bytes in UTF-8).
QByteArrayView trimmedLine(QByteArrayView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    // A line of only spaces and tabs gives an empty view, which addLines skips.
    return line.sliced(start, end - start);
}

std::optional<QString> toString(const std::optional<RecordText>& value)
{
    return value ? std::optional(value->toString()) : std::nullopt;
}

// A message's text as TranscriptMessage::extractText gives it, from a parsed record.
QString messageText(const RecordMessage& message)
{
    // A plain string content wins. Otherwise the text blocks are joined with line feeds, and
    // blocks of any other type, or without text, are left out.
    if (message.contentText)
        return message.contentText->toString();
    if (!message.contentIsBlocks)
        return QString();
    QStringList pieces;
    for (const ContentBlock& block : message.blocks) {
        if (block.type && *block.type == "text" && block.text)
            pieces.append(block.text->toString());
    }
    return pieces.join(QLatin1Char('\n'));
}

} // namespace

TranscriptMessageCollector::TranscriptMessageCollector(qsizetype limit)
    : m_limit(limit)
{
}

const QString& TranscriptMessageCollector::Source::idBase()
{
    if (!m_idBase) {
        // Cached, so that all messages of one record share one base even when it is a fresh random
        // UUID.
        m_idBase = m_record.uuid ? m_record.uuid->toString()
                                 : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    return *m_idBase;
}

const std::optional<QString>& TranscriptMessageCollector::Source::timestamp()
{
    // The outer optional says whether the value was taken yet; a record without a time stamp
    // caches an empty inner one.
    if (!m_timestamp)
        m_timestamp = toString(m_record.timestamp);
    return *m_timestamp;
}

bool TranscriptMessageCollector::addLines(QByteArrayView text, qsizetype readable, TranscriptRecordParser& parser)
{
    // A line feed never stands inside a character, so a file is valid UTF-8 exactly when every stretch
    // between line feeds is.
    if (!TranscriptRecordParser::isValidUtf8(text))
        return false;
    // With `<=`, a stretch ending in a break gets one more, empty pass. For "a\n", the first pass
    // gives "a" and sets start to 2; the second finds end 2, an empty line, and start 3 ends the
    // loop.
    for (qsizetype start = 0; start <= text.size();) {
        const qsizetype end = nextTranscriptLineBreak(text, start);
        const QByteArrayView line = trimmedLine(text.sliced(start, end - start));
        start = end + 1;
        if (line.isEmpty())
            continue;
        // `readable` counts from text.data(), so the line's offset is taken off. If readable is
        // 100 and the line starts 10 bytes in, 90 bytes may be read from the line.
        const qsizetype lineReadable = readable - (line.data() - text.data());
        if (const TranscriptRecord* record = parser.parse(line, lineReadable))
            addRecord(*record);
    }
    return true;
}

void TranscriptMessageCollector::addRecord(const TranscriptRecord& record)
{
    const bool user = record.type && *record.type == "user";
    if (!user && !(record.type && *record.type == "assistant"))
        return;
    if (!record.hasMessage)
        return;
    Source source(record);
    if (user)
        addUser(source, record.message);
    else
        addAssistant(source, record.message);
}

void TranscriptMessageCollector::addUser(Source& source, const RecordMessage& message)
{
    const QString text = messageText(message);
    // A user text carrying a command-name tag becomes a single tool-use message named after the
    // command, with empty text; nothing else of the record is kept.
    if (const auto command = TranscriptMessage::extractTag(QStringLiteral("command-name"), text)) {
        collect({source.idBase(), {}, 0}, {{}, TranscriptMessage::Role::toolUse, QString(), std::nullopt, *command, std::nullopt},
                source);
        return;
    }
    // Records of local command output give no message at all.
    if (text.contains(QLatin1String("<local-command-stdout>")))
        return;
    // A text that held only system tags and blank space gives nothing.
    const QString cleaned = stripSystemTags(text).trimmed();
    if (!cleaned.isEmpty())
        collect({source.idBase(), {}, 0}, {{}, TranscriptMessage::Role::user, cleaned, std::nullopt, std::nullopt, std::nullopt},
                source);
}

void TranscriptMessageCollector::addAssistant(Source& source, const RecordMessage& message)
{
    if (!message.contentIsBlocks)
        return;
    QStringList pending;
    // Consecutive text blocks become one message. flush runs before each tool use and at the end,
    // so text and tool messages keep the blocks' order.
    const auto flush = [&] {
        const QString text = pending.join(QLatin1Char('\n')).trimmed();
        pending.clear();
        if (!text.isEmpty()) {
            // numberedId reads m_collected before collect raises it, so the number is how many
            // messages came before this one. After 5 messages the id ends in "-text-5", and it is
            // unique even when one record gives several texts.
            collect(numberedId(source, QLatin1String("-text-")),
                    {{}, TranscriptMessage::Role::assistant, text, std::nullopt, std::nullopt, std::nullopt}, source);
        }
    };
    for (const ContentBlock& block : message.blocks) {
        if (!block.type)
            continue;
        if (*block.type == "text") {
            if (block.text)
                pending.append(block.text->toString());
        } else if (*block.type == "tool_use") {
            flush();
            const QString name = toString(block.name).value_or(QStringLiteral("Tool"));
            const QString summary = !block.input ? name : TranscriptMessage::summarizeToolInput(name, *block.input);
            // A block's own id stands alone (empty kind); only a block without one gets a numbered
            // id.
            collect(block.id ? Id{block.id->toString(), {}, 0} : numberedId(source, QLatin1String("-tool-")),
                    {{}, TranscriptMessage::Role::toolUse, QString(), std::nullopt, name, summary}, source);
        }
    }
    flush();
}

void TranscriptMessageCollector::collect(Id id, TranscriptMessage message, Source& source)
{
    // Counted before the limit check, so numbering and the ring position follow every message
    // added, kept or not.
    ++m_collected;
    if (m_limit <= 0)
        return;
    // What a page holds stays bounded whatever the transcript holds: a text longer than any chat shows is
    // kept to its start.
    const auto bounded = [](QString& text) {
        if (text.size() > kMessageTextLimit)
            text = cutAtCharacterBoundary(text, kMessageTextLimit) + QStringLiteral("…");
    };
    bounded(message.text);
    if (message.toolSummary)
        bounded(*message.toolSummary);
    Collected collected{std::move(message), std::move(id), source.timestamp()};
    if (qsizetype(m_kept.size()) < m_limit)
        m_kept.push_back(std::move(collected));
    else
        m_kept[(m_collected - 1) % m_limit] = std::move(collected);
}

QList<TranscriptMessage> TranscriptMessageCollector::messages() const
{
    QList<TranscriptMessage> messages;
    messages.reserve(qsizetype(m_kept.size()));
    const qsizetype count = qsizetype(m_kept.size());
    // In a full ring the oldest sits right after the newest. With a limit of 3 and 5 collected,
    // the order is slot 2 (message 3), then 0 and 1. A ring not yet full is already in order.
    const qsizetype oldest = count > 0 && count == m_limit ? m_collected % count : 0;
    for (qsizetype i = 0; i < count; ++i) {
        const Collected& collected = m_kept[(oldest + i) % count];
        messages.append(collected.message);
        const Id& id = collected.id;
        // Id strings are built only here, so messages that were overwritten never cost the string
        // work.
        messages.last().id = id.kind.isEmpty() ? id.base : id.base + id.kind + QString::number(id.number);
        if (collected.timestamp)
            messages.last().timestamp = parseTranscriptTimestamp(*collected.timestamp);
    }
    return messages;
}
