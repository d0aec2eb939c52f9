/*
 * Loads a transcript's messages by streaming its lines through a line reader into a collector that
 * keeps only the last `limit`, and builds the short texts a message page shows. Tool-call
 * summaries are chosen by tool name and built from one input key. A single template serves both
 * input forms through a callable that returns a key's string, so a JSON object and the parser's
 * ToolInput summarize alike. Timestamps are parsed strictly and converted to UTC.
 */
#include "sessions/transcriptmessage.h"

#include "platform/regularfile.h"
#include "sessions/transcriptmessagecollector.h"
#include "sessions/transcriptparser.h"
#include "sessions/transcriptrecordparser.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Bash command lines and web queries or urls are cut to this many characters, with an ellipsis.
constexpr qsizetype kSummaryLength = 60;

// A missing key and a non-string value both give none, so a number under a text key counts as
// absent.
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
    // Besides line feed and carriage return, this stops at vertical tab, form feed, next line and
    // the Unicode line and paragraph separators: "ls\r\nrm" gives "ls".
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\x{0B}\\x{0C}\\r\\x{85}\\x{2028}\\x{2029}]"));
    const qsizetype at = text.indexOf(lineBreak);
    return at < 0 ? text : text.left(at);
}

// The summary of a tool call whose input gives the text of a key through `inputText` (none when the key
// is missing or not a string).
template<typename InputText>
QString summarize(const QString& toolName, const InputText& inputText)
{
    if (toolName == QLatin1String("Read") || toolName == QLatin1String("Write") || toolName == QLatin1String("Edit"))
    {
        // "/a/b/c.txt" gives "b/c.txt"; a call without "file_path" gives an empty summary.
        const auto path = inputText("file_path");
        return path ? TranscriptMessage::shortenPath(*path) : QString();
    }
    if (toolName == QLatin1String("Bash")) {
        // An empty description falls through to the command's first line.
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
        // A present "query" wins even when empty; "url" is used only when there is no query.
        const auto target = inputText("query").has_value() ? inputText("query") : inputText("url");
        return target ? cutWithEllipsis(*target, kSummaryLength) : QString();
    }
    return QString();
}

} // namespace

QList<TranscriptMessage> TranscriptMessage::load(const QString& transcriptPath, int limit)
{
    QFile file;
    if (!openRegularFile(file, transcriptPath))
        return {};
    TranscriptMessageCollector collector(limit);
    TranscriptRecordParser parser;
    TranscriptLineReader reader(file, {.path = transcriptPath});
    QByteArrayView text;
    // The first chunk the collector refuses empties the whole result, messages gathered before it
    // included.
    while (reader.next(text)) {
        if (!collector.addLines(text, reader.readableFrom(text.data()), parser))
            return {};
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
        // The key is built from data and size, so the string_view needs no terminator.
        return stringValue(*input, QLatin1String(key.data(), qsizetype(key.size())));
    });
}

QString TranscriptMessage::summarizeToolInput(const QString& toolName, const ToolInput& input)
{
    return summarize(toolName, [&](std::string_view key) {
        const std::optional<RecordText>& text = input.text(key);
        return text ? std::optional(text->toString()) : std::nullopt;
    });
}

QString TranscriptMessage::shortenPath(const QString& path)
{
    const QStringList pieces = path.split(QLatin1Char('/'));
    // A path without a slash comes back unchanged; "/x" splits into "" and "x" and also comes back
    // as "/x".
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
    // A block that is not an object reads as an empty object, fails the type check and adds
    // nothing.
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
    // Text without '<' cannot hold the tag, so it is turned away before the two searches.
    if (!text.contains(QLatin1Char('<')))
        return std::nullopt;
    const QString open = QLatin1Char('<') + tagName + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tagName + QLatin1Char('>');
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype innerStart = start + open.size();
    // The closing tag is searched only after the opening one, so a stray closing tag before it is
    // ignored.
    const qsizetype end = text.indexOf(close, innerStart);
    if (end < 0)
        return std::nullopt;
    return trimmedSpacesAndTabs(QStringView(text).sliced(innerStart, end - innerStart));
}

std::optional<QDateTime> parseTranscriptTimestamp(const QString& text)
{
    // Fractional seconds are required: "2024-01-01T00:00:00Z" without them gives none.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d+)(Z|[+-]\\d{2}:\\d{2})\\z"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    // Padded and cut to milliseconds: ".5" becomes 500 and ".123456" becomes 123; extra digits are
    // dropped, not rounded.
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
        // "+05:30" gives 5*3600 + 30*60 = 19800 seconds, and a leading '-' makes it negative.
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.front() == u'-' ? -1 : 1);
    }
    // The offset only places the moment; the result is always expressed in UTC.
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
}
