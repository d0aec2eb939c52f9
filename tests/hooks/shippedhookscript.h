#pragma once

// The hook script as the build ships it beside the executable (share/tov, which its installer copies for
// Claude Code), run as Claude Code runs it for one event.

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>

// Its path; empty until the build has made it (target tov_hook_script).
inline QString shippedHookScript()
{
    return QFileInfo(QStringLiteral(TOV_BIN_DIR "/../share/tov/tov_hook.py")).canonicalFilePath();
}

// The shipped hook script started on one event for the server on `port`: the event written whole to its
// input, which is then closed. The terminal the caller runs in, and an agent it may run under, are hidden
// from it.
inline std::unique_ptr<QProcess> runShippedHookScript(quint16 port, const QByteArray& event)
{
    auto script = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* terminal : {"TMUX_PANE", "KITTY_WINDOW_ID", "TERM_PROGRAM", "ITERM_SESSION_ID", "CLAUDE_PID"})
        environment.remove(QString::fromLatin1(terminal));
    script->setProcessEnvironment(environment);
    script->start(QStringLiteral("/usr/bin/python3"), {shippedHookScript(), QStringLiteral("--port"), QString::number(port)});
    script->waitForStarted();
    script->write(event);
    // Written out here: a caller that does not turn the event loop would leave it in the buffer.
    while (script->bytesToWrite() > 0 && script->waitForBytesWritten(60'000)) {
    }
    script->closeWriteChannel();
    return script;
}
