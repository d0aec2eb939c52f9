#pragma once

// One line of a Claude Code transcript as the agent writes it: a user's prompt (its content a string) or
// the agent's text (its content one text block), for tests that write transcripts of their own.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

inline QByteArray transcriptLine(const QString& role, const QString& uuid, const QString& text)
{
    const QJsonValue content = role == QLatin1String("user")
        ? QJsonValue(text)
        : QJsonValue(QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}});
    const QJsonObject record{{"type", role}, {"uuid", uuid}, {"message", QJsonObject{{"role", role}, {"content", content}}}};
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}
