#pragma once

// The real hook script, run as Claude Code runs it for one event, and the events Claude Code recorded.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>

// The hook script started on one event for the server on `port`, its input written and closed. The
// terminal the test itself may run in is hidden from it; `extra` adds to its environment.
inline std::unique_ptr<QProcess> startHookScript(quint16 port, const QByteArray& event,
                                                 const QProcessEnvironment& extra = {})
{
    auto script = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : {QStringLiteral("KITTY_WINDOW_ID"), QStringLiteral("TMUX_PANE"),
                               QStringLiteral("TERM_PROGRAM"), QStringLiteral("ITERM_SESSION_ID")})
        environment.remove(key);
    environment.insert(extra);
    script->setProcessEnvironment(environment);
    script->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"),
                                                      QStringLiteral("--port"), QString::number(port)});
    script->write(event);
    script->closeWriteChannel();
    return script;
}

// Claude Code's first recorded event of that name in a fixture file, for this session and, when given,
// this transcript.
inline QByteArray recordedHookEvent(const QString& file, const QByteArray& eventName, const QString& sessionID,
                                    const QString& transcriptPath = {})
{
    QFile fixture(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/") + file);
    if (!fixture.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : fixture.readAll().split('\n')) {
        if (!line.contains("\"hook_event_name\":\"" + eventName + '"'))
            continue;
        QJsonObject event = QJsonDocument::fromJson(line).object();
        event.insert(QStringLiteral("session_id"), sessionID);
        if (!transcriptPath.isEmpty())
            event.insert(QStringLiteral("transcript_path"), transcriptPath);
        return QJsonDocument(event).toJson(QJsonDocument::Compact);
    }
    return {};
}
