#include "sessions/transcriptmessage.h"

#include "sessions/transcriptparser.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <deque>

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

// Turns records into messages, numbering them over the whole file and keeping only the last `limit`.
class MessageCollector
{
public:
    explicit MessageCollector(qsizetype limit)
        : m_limit(limit)
    {
    }

    void addRecord(const QJsonObject& record);
    QList<TranscriptMessage> messages() const { return QList<TranscriptMessage>(m_kept.begin(), m_kept.end()); }

private:
    void addUser(const QJsonObject& message, const QString& idBase, const std::optional<QDateTime>& timestamp);
    void addAssistant(const QJsonObject& message, const QString& idBase, const std::optional<QDateTime>& timestamp);
    void collect(TranscriptMessage message);
    QString counter() const { return QString::number(m_collected); }

    qsizetype m_limit;
    qint64 m_collected = 0;
    std::deque<TranscriptMessage> m_kept;
};

void MessageCollector::addRecord(const QJsonObject& record)
{
    const std::optional<QString> type = stringValue(record, QLatin1String("type"));
    if (type != QLatin1String("user") && type != QLatin1String("assistant"))
        return;
    const QString idBase = stringValue(record, QLatin1String("uuid"))
                               .value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QJsonValue message = record.value(QLatin1String("message"));
    if (!message.isObject())
        return;
    const std::optional<QString> stamp = stringValue(record, QLatin1String("timestamp"));
    const std::optional<QDateTime> timestamp = stamp ? parseTranscriptTimestamp(*stamp) : std::nullopt;
    if (*type == QLatin1String("user"))
        addUser(message.toObject(), idBase, timestamp);
    else
        addAssistant(message.toObject(), idBase, timestamp);
}

void MessageCollector::addUser(const QJsonObject& message, const QString& idBase,
                               const std::optional<QDateTime>& timestamp)
{
    const QString text = TranscriptMessage::extractText(message);
    if (const auto command = TranscriptMessage::extractTag(QStringLiteral("command-name"), text)) {
        collect({idBase, TranscriptMessage::Role::toolUse, QString(), timestamp, *command, std::nullopt});
        return;
    }
    if (text.contains(QLatin1String("<local-command-stdout>")))
        return;
    const QString cleaned = stripSystemTags(text).trimmed();
    if (!cleaned.isEmpty())
        collect({idBase, TranscriptMessage::Role::user, cleaned, timestamp, std::nullopt, std::nullopt});
}

void MessageCollector::addAssistant(const QJsonObject& message, const QString& idBase,
                                    const std::optional<QDateTime>& timestamp)
{
    const std::optional<QJsonArray> blocks = contentBlocks(message);
    if (!blocks)
        return;
    QStringList pending;
    const auto flush = [&] {
        const QString text = pending.join(QLatin1Char('\n')).trimmed();
        pending.clear();
        if (!text.isEmpty()) {
            collect({idBase + QStringLiteral("-text-") + counter(), TranscriptMessage::Role::assistant, text,
                     timestamp, std::nullopt, std::nullopt});
        }
    };
    for (const QJsonValue& value : *blocks) {
        const QJsonObject block = value.toObject();
        const std::optional<QString> type = stringValue(block, QLatin1String("type"));
        if (type == QLatin1String("text")) {
            if (const auto text = stringValue(block, QLatin1String("text")))
                pending.append(*text);
        } else if (type == QLatin1String("tool_use")) {
            flush();
            const QString name = stringValue(block, QLatin1String("name")).value_or(QStringLiteral("Tool"));
            const QJsonValue input = block.value(QLatin1String("input"));
            const std::optional<QJsonObject> inputObject =
                input.isObject() ? std::optional(input.toObject()) : std::nullopt;
            const QString id = stringValue(block, QLatin1String("id"))
                                   .value_or(idBase + QStringLiteral("-tool-") + counter());
            collect({id, TranscriptMessage::Role::toolUse, QString(), timestamp, name,
                     TranscriptMessage::summarizeToolUse(name, inputObject)});
        }
    }
    flush();
}

void MessageCollector::collect(TranscriptMessage message)
{
    ++m_collected;
    if (m_limit <= 0)
        return;
    m_kept.push_back(std::move(message));
    if (qsizetype(m_kept.size()) > m_limit)
        m_kept.pop_front();
}

} // namespace

QList<TranscriptMessage> TranscriptMessage::load(const QString& transcriptPath, int limit)
{
    QFile file(transcriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    MessageCollector collector(limit);
    TranscriptLineReader reader(file);
    QByteArray chunk;
    while (reader.next(chunk)) {
        // A line feed never stands inside a character, so the file is valid UTF-8 exactly when every
        // line between line feeds is.
        if (!QByteArrayView(chunk).isValidUtf8())
            return {};
        for (const QByteArrayView piece : splitTranscriptLines(chunk)) {
            const QByteArrayView line = trimmedLine(piece);
            if (line.isEmpty())
                continue;
            if (const auto record = parseJsonObject(line))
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
    const auto text = [&](const char* key) { return stringValue(*input, QLatin1String(key)); };
    if (toolName == QLatin1String("Read") || toolName == QLatin1String("Write") || toolName == QLatin1String("Edit"))
    {
        const auto path = text("file_path");
        return path ? shortenPath(*path) : QString();
    }
    if (toolName == QLatin1String("Bash")) {
        if (const auto description = text("description"); description && !description->isEmpty())
            return *description;
        if (const auto command = text("command"))
            return cutWithEllipsis(firstLine(*command), kSummaryLength);
        return QString();
    }
    if (toolName == QLatin1String("Glob"))
        return text("pattern").value_or(QString());
    if (toolName == QLatin1String("Grep")) {
        const auto pattern = text("pattern");
        return pattern ? QLatin1Char('"') + *pattern + QLatin1Char('"') : QString();
    }
    if (toolName == QLatin1String("Task"))
        return text("description").value_or(QString());
    if (toolName == QLatin1String("WebSearch") || toolName == QLatin1String("WebFetch")) {
        const auto target = text("query").has_value() ? text("query") : text("url");
        return target ? cutWithEllipsis(*target, kSummaryLength) : QString();
    }
    return QString();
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
