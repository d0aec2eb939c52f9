#include "sessions/transcriptmessage.h"

#include "sessions/transcriptparser.h"
#include "sessions/transcriptrecordparser.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <vector>

namespace {

constexpr qsizetype kSummaryLength = 60;

std::optional<QString> stringValue(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The text up to the first line-break character.
QString firstLine(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\x{0B}\\x{0C}\\r\\x{85}\\x{2028}\\x{2029}]"));
    const qsizetype at = text.indexOf(lineBreak);
    return at < 0 ? text : text.left(at);
}

// Spaces and tabs at both ends of a line, at the byte level (both are single bytes in UTF-8).
QByteArrayView trimmedLine(QByteArrayView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.sliced(start, end - start);
}

std::optional<QString> toString(const std::optional<RecordText>& value)
{
    return value ? std::optional(value->toString()) : std::nullopt;
}

// The summary of a tool call whose input gives the text of a key through `inputText` (none when the key
// is missing or not a string).
template<typename InputText>
QString summarize(const QString& toolName, const InputText& inputText)
{
    if (toolName == QLatin1String("Read") || toolName == QLatin1String("Write") || toolName == QLatin1String("Edit"))
    {
        const auto path = inputText("file_path");
        return path ? TranscriptMessage::shortenPath(*path) : QString();
    }
    if (toolName == QLatin1String("Bash")) {
        if (const auto description = inputText("description"); description && !description->isEmpty())
            return *description;
        if (const auto command = inputText("command"))
            return cutWithEllipsis(firstLine(*command), kSummaryLength);
        return QString();
    }
    if (toolName == QLatin1String("Glob"))
        return inputText("pattern").value_or(QString());
    if (toolName == QLatin1String("Grep")) {
        const auto pattern = inputText("pattern");
        return pattern ? QLatin1Char('"') + *pattern + QLatin1Char('"') : QString();
    }
    if (toolName == QLatin1String("Task"))
        return inputText("description").value_or(QString());
    if (toolName == QLatin1String("WebSearch") || toolName == QLatin1String("WebFetch")) {
        const auto target = inputText("query").has_value() ? inputText("query") : inputText("url");
        return target ? cutWithEllipsis(*target, kSummaryLength) : QString();
    }
    return QString();
}

// A message's text as extractText gives it, from a parsed record.
QString messageText(const RecordMessage& message)
{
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

// Turns records into messages, numbering them over the whole file and keeping only the last `limit`.
// A record's id base and time stamp are taken when it gives a message; numbered ids are written, and time
// stamps read, only for the messages kept.
class MessageCollector
{
public:
    explicit MessageCollector(qsizetype limit)
        : m_limit(limit)
    {
    }

    void addRecord(const TranscriptRecord& record);
    QList<TranscriptMessage> messages() const;

private:
    // A message's id: the base alone, or the base, a kind ("-text-", "-tool-") and the message's number.
    struct Id {
        QString base;
        QLatin1String kind;
        qint64 number = 0;
    };

    struct Collected {
        TranscriptMessage message;
        Id id;
        std::optional<QString> timestamp;
    };

    // The record in hand: its id base ("uuid", else a fresh UUID) and time stamp, taken once.
    class Source
    {
    public:
        explicit Source(const TranscriptRecord& record) : m_record(record) {}
        const QString& idBase();
        const std::optional<QString>& timestamp();

    private:
        const TranscriptRecord& m_record;
        std::optional<QString> m_idBase;
        std::optional<std::optional<QString>> m_timestamp;
    };

    void addUser(Source& source, const RecordMessage& message);
    void addAssistant(Source& source, const RecordMessage& message);
    void collect(Id id, TranscriptMessage message, Source& source);
    Id numberedId(Source& source, QLatin1String kind) const { return {source.idBase(), kind, m_collected}; }

    qsizetype m_limit;
    qint64 m_collected = 0;
    std::vector<Collected> m_kept;   // a ring of the last `limit` once full; the oldest at m_collected % limit
};

const QString& MessageCollector::Source::idBase()
{
    if (!m_idBase) {
        m_idBase = m_record.uuid ? m_record.uuid->toString()
                                 : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    return *m_idBase;
}

const std::optional<QString>& MessageCollector::Source::timestamp()
{
    if (!m_timestamp)
        m_timestamp = toString(m_record.timestamp);
    return *m_timestamp;
}

void MessageCollector::addRecord(const TranscriptRecord& record)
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

void MessageCollector::addUser(Source& source, const RecordMessage& message)
{
    const QString text = messageText(message);
    if (const auto command = TranscriptMessage::extractTag(QStringLiteral("command-name"), text)) {
        collect({source.idBase(), {}, 0}, {{}, TranscriptMessage::Role::toolUse, QString(), std::nullopt, *command, std::nullopt},
                source);
        return;
    }
    if (text.contains(QLatin1String("<local-command-stdout>")))
        return;
    const QString cleaned = stripSystemTags(text).trimmed();
    if (!cleaned.isEmpty())
        collect({source.idBase(), {}, 0}, {{}, TranscriptMessage::Role::user, cleaned, std::nullopt, std::nullopt, std::nullopt},
                source);
}

void MessageCollector::addAssistant(Source& source, const RecordMessage& message)
{
    if (!message.contentIsBlocks)
        return;
    QStringList pending;
    const auto flush = [&] {
        const QString text = pending.join(QLatin1Char('\n')).trimmed();
        pending.clear();
        if (!text.isEmpty()) {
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
            const QString summary = !block.input ? name : summarize(name, [&](std::string_view key) {
                return toString(block.input->text(key));
            });
            collect(block.id ? Id{block.id->toString(), {}, 0} : numberedId(source, QLatin1String("-tool-")),
                    {{}, TranscriptMessage::Role::toolUse, QString(), std::nullopt, name, summary}, source);
        }
    }
    flush();
}

void MessageCollector::collect(Id id, TranscriptMessage message, Source& source)
{
    ++m_collected;
    if (m_limit <= 0)
        return;
    Collected collected{std::move(message), std::move(id), source.timestamp()};
    if (qsizetype(m_kept.size()) < m_limit)
        m_kept.push_back(std::move(collected));
    else
        m_kept[(m_collected - 1) % m_limit] = std::move(collected);
}

QList<TranscriptMessage> MessageCollector::messages() const
{
    QList<TranscriptMessage> messages;
    messages.reserve(qsizetype(m_kept.size()));
    const qsizetype count = qsizetype(m_kept.size());
    const qsizetype oldest = count > 0 && count == m_limit ? m_collected % count : 0;
    for (qsizetype i = 0; i < count; ++i) {
        const Collected& collected = m_kept[(oldest + i) % count];
        messages.append(collected.message);
        const Id& id = collected.id;
        messages.last().id = id.kind.isEmpty() ? id.base : id.base + id.kind + QString::number(id.number);
        if (collected.timestamp)
            messages.last().timestamp = parseTranscriptTimestamp(*collected.timestamp);
    }
    return messages;
}

} // namespace

QList<TranscriptMessage> TranscriptMessage::load(const QString& transcriptPath, int limit)
{
    QFile file(transcriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    MessageCollector collector(limit);
    TranscriptRecordParser parser;
    TranscriptLineReader reader(file);
    QByteArrayView text;
    while (reader.next(text)) {
        // A line feed never stands inside a character, so the file is valid UTF-8 exactly when every
        // line between line feeds is.
        if (!TranscriptRecordParser::isValidUtf8(text))
            return {};
        for (qsizetype start = 0; start <= text.size();) {
            const qsizetype end = nextTranscriptLineBreak(text, start);
            const QByteArrayView line = trimmedLine(text.sliced(start, end - start));
            start = end + 1;
            if (line.isEmpty())
                continue;
            if (const TranscriptRecord* record = parser.parse(line, reader.readableFrom(line.data())))
                collector.addRecord(*record);
        }
    }
    if (reader.failed())
        return {};
    return collector.messages();
}

QString TranscriptMessage::summarizeToolUse(const QString& toolName, const std::optional<QJsonObject>& input)
{
    if (!input)
        return toolName;
    return summarize(toolName, [&](std::string_view key) {
        return stringValue(*input, QLatin1String(key.data(), qsizetype(key.size())));
    });
}

QString TranscriptMessage::shortenPath(const QString& path)
{
    const QStringList pieces = path.split(QLatin1Char('/'));
    if (pieces.size() < 2)
        return path;
    return pieces.at(pieces.size() - 2) + QLatin1Char('/') + pieces.last();
}

QString TranscriptMessage::extractText(const QJsonObject& message)
{
    const QJsonValue content = message.value(QLatin1String("content"));
    if (content.isString())
        return content.toString();
    const std::optional<QJsonArray> blocks = contentBlocks(message);
    if (!blocks)
        return QString();
    QStringList pieces;
    for (const QJsonValue& value : *blocks) {
        const QJsonObject block = value.toObject();
        if (stringValue(block, QLatin1String("type")) != QLatin1String("text"))
            continue;
        if (const auto text = stringValue(block, QLatin1String("text")))
            pieces.append(*text);
    }
    return pieces.join(QLatin1Char('\n'));
}

std::optional<QString> TranscriptMessage::extractTag(const QString& tagName, const QString& text)
{
    if (!text.contains(QLatin1Char('<')))
        return std::nullopt;
    const QString open = QLatin1Char('<') + tagName + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tagName + QLatin1Char('>');
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype innerStart = start + open.size();
    const qsizetype end = text.indexOf(close, innerStart);
    if (end < 0)
        return std::nullopt;
    return trimmedSpacesAndTabs(QStringView(text).sliced(innerStart, end - innerStart));
}

std::optional<QDateTime> parseTranscriptTimestamp(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d+)(Z|[+-]\\d{2}:\\d{2})\\z"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QString fraction = (match.captured(7) + QStringLiteral("00")).left(3);
    const QTime time(number(4), number(5), number(6), fraction.toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QStringView zone = match.capturedView(8);
    int offsetSeconds = 0;
    if (zone != u"Z") {
        const int hours = zone.sliced(1, 2).toInt();
        const int minutes = zone.sliced(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.front() == u'-' ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
}
