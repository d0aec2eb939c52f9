#include "platform/childprocessrunner.h"

#include "core/debuglog.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QVariant>

QString ChildProcessRunner::defaultOsascriptPath()
{
    return QStringLiteral("/usr/bin/osascript");
}

ChildProcessRunner::ChildProcessRunner(QString osascriptPath, std::chrono::milliseconds timeLimit, QObject* parent)
    : QObject(parent), m_osascriptPath(std::move(osascriptPath)), m_timeLimit(timeLimit)
{
}

ChildProcessRunner::~ChildProcessRunner()
{
    // Children still running are killed with their QProcess; their outcome is no longer logged.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        process->disconnect(this);
}

void ChildProcessRunner::runAppleScript(const QString& source)
{
    start(Kind::appleScript, m_osascriptPath, {QStringLiteral("-e"), source});
}

void ChildProcessRunner::runProcess(const QString& path, const QStringList& arguments)
{
    start(Kind::process, path, arguments);
}

int ChildProcessRunner::runningCount() const
{
    return m_running;
}

void ChildProcessRunner::start(Kind kind, const QString& path, const QStringList& arguments)
{
    // The QProcess lives on this object's thread, whose event loop reports its end.
    QMetaObject::invokeMethod(this, [this, kind, path, arguments] {
        auto* process = new QProcess(this);
        process->setProgram(path);
        process->setArguments(arguments);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        ++m_running;

        auto done = [this, process] {
            process->deleteLater();
            if (--m_running == 0)
                Q_EMIT allFinished();
        };
        connect(process, &QProcess::errorOccurred, this, [process, kind, path, done](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            if (kind == Kind::appleScript)
                debugLog(QStringLiteral("TerminalBridge: failed to run AppleScript: ") + process->errorString());
            else
                debugLog(QStringLiteral("TerminalBridge: failed to run ") + path + QStringLiteral(": ")
                         + process->errorString());
            done();
        });
        connect(process, &QProcess::finished, this,
                [process, kind, path, done, limit = m_timeLimit](int exitCode, QProcess::ExitStatus) {
                    if (process->property("killedAtLimit").toBool())
                        debugLog(QStringLiteral("TerminalBridge: killed %1 after %2 s")
                                     .arg(path, QString::number(std::chrono::duration<double>(limit).count())));
                    else if (kind == Kind::appleScript && exitCode != 0)
                        debugLog(QStringLiteral("TerminalBridge: AppleScript exited with status %1").arg(exitCode));
                    done();
                });
        QTimer::singleShot(m_timeLimit, process, [process] {
            process->setProperty("killedAtLimit", true);
            process->kill();
        });
        process->start(QIODevice::NotOpen);
    });
}
