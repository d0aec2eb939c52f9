#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

// One line of a transcript as every transcript reader sees it: the keys the readers name, nothing else.
// TranscriptRecordParser fills it.

// A string value of a line: its UTF-8 bytes, valid until the parser reads the next line.
class RecordText
{
public:
    static RecordText utf8(std::string_view bytes) { return RecordText(bytes, false); }
    // A string that only QJsonDocument can read (one holding an escaped lone surrogate), kept as its JSON
    // token and read by QJsonDocument when asked for.
    static RecordText jsonToken(std::string_view token) { return RecordText(token, true); }

    QString toString() const;
    // Compares with UTF-8 text; a string held as its JSON token holds a lone surrogate, which no UTF-8
    // text does.
    bool operator==(std::string_view text) const { return !m_isToken && m_bytes == text; }
    bool isEmpty() const { return !m_isToken && m_bytes.empty(); }

private:
    RecordText(std::string_view bytes, bool isToken) : m_bytes(bytes), m_isToken(isToken) {}

    std::string_view m_bytes;
    bool m_isToken = false;
};

// The arguments of a tool call ("input" of a "tool_use" block) that the one-line summaries use.
struct ToolInput {
    enum Key { filePath, command, description, pattern, query, url, keyCount };
    static constexpr std::array<std::string_view, keyCount> names{"file_path", "command", "description",
                                                                    "pattern", "query", "url"};
    std::array<std::optional<RecordText>, keyCount> texts;

    // The value of a key among `names` when it is a string.
    const std::optional<RecordText>& text(std::string_view name) const;
};

// One element of a message's "content" array that is an object.
struct ContentBlock {
    std::optional<RecordText> type;
    std::optional<RecordText> text;
    std::optional<RecordText> name;
    std::optional<RecordText> id;
    std::optional<ToolInput> input;   // "input" is an object
};

// A token count as QJsonValue::toInteger(-1) gives it: present when the value is a number with an exact
// 64-bit integer value.
using TokenCount = std::optional<qint64>;

struct TokenUsage {
    TokenCount inputTokens;
    TokenCount cacheCreationInputTokens;
    TokenCount cacheReadInputTokens;
};

// "message" of a record.
struct RecordMessage {
    std::optional<RecordText> contentText;   // "content" is a string
    bool contentIsBlocks = false;            // "content" is an array whose every element is an object
    std::vector<ContentBlock> blocks;        // those elements, when it is
    std::optional<RecordText> stopReason;
    std::optional<TokenUsage> usage;         // "usage" is an object

    void clear();   // keeps the blocks' storage for the next line
};

struct TranscriptRecord {
    std::optional<RecordText> type;
    std::optional<RecordText> uuid;
    std::optional<RecordText> timestamp;
    std::optional<RecordText> cwd;
    std::optional<RecordText> gitBranch;
    bool hasMessage = false;   // "message" is an object; `message` holds it
    RecordMessage message;

    void clear();
};
