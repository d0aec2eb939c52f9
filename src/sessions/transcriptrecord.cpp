/*
 * Turns a kept string into a QString, finds a tool argument by its key name, and empties a parsed
 * line's record so the parser can fill it again from the next line.
 */
#include "sessions/transcriptrecord.h"

#include <QJsonArray>
#include <QJsonDocument>

QString RecordText::toString() const
{
    if (!m_isToken)
        return QString::fromUtf8(m_bytes.data(), qsizetype(m_bytes.size()));
    // Wrapped as a one-element array so QJsonDocument parses the token and decodes its escapes.
    const QByteArray array = '[' + QByteArray(m_bytes.data(), qsizetype(m_bytes.size())) + ']';
    return QJsonDocument::fromJson(array).array().at(0).toString();
}

const std::optional<RecordText>& ToolInput::text(std::string_view name) const
{
    static const std::optional<RecordText> none;
    for (int key = 0; key < keyCount; ++key) {
        if (names[key] == name)
            return texts[key];
    }
    return none;
}

void RecordMessage::clear()
{
    contentText.reset();
    contentIsBlocks = false;
    blocks.clear();
    stopReason.reset();
    usage.reset();
}

void TranscriptRecord::clear()
{
    type.reset();
    uuid.reset();
    timestamp.reset();
    cwd.reset();
    gitBranch.reset();
    hasMessage = false;
    message.clear();
}
