#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct ToolInput;

// One chat item of a session, parsed from the agent's transcript: a user text, an assistant text, or a
// tool use (a tool call or a command the user ran).
struct TranscriptMessage {
    enum class Role { user, assistant, toolUse };

    QString id;
    Role role = Role::user;
    QString text;
    std::optional<QDateTime> timestamp;
    std::optional<QString> toolName;
    std::optional<QString> toolSummary;

    friend bool operator==(const TranscriptMessage&, const TranscriptMessage&) = default;

    // The messages of a transcript file in file order, at most the last `limit`. An unreadable file, or one
    // that is not valid UTF-8 as a whole, gives none. Ids stay the same from one load to the next while
    // the file only grows. The file is read line by line; only the last `limit` messages are kept.
    static QList<TranscriptMessage> load(const QString& transcriptPath, int limit);

    // One-line summary of a tool call; the tool name itself when there is no input.
    static QString summarizeToolUse(const QString& toolName, const std::optional<QJsonObject>& input);
    // The same for the input as the transcript parser reads it.
    static QString summarizeToolInput(const QString& toolName, const ToolInput& input);
    // The path's last two components.
    static QString shortenPath(const QString& path);
    // A message's text: its "content" text, or its text blocks joined with line feeds.
    static QString extractText(const QJsonObject& message);
    // The inner text of the first <name>...</name> block, trimmed of spaces and tabs.
    static std::optional<QString> extractTag(const QString& tagName, const QString& text);
};

// A transcript "timestamp": an internet date-time with fractional seconds; any other form gives none.
std::optional<QDateTime> parseTranscriptTimestamp(const QString& text);
