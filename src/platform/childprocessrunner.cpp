#include "platform/childprocessrunner.h"

#include "core/debuglog.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QVariant>

namespace {

// What a failed program wrote to standard error, as one line of the debug log.
QString errorText(const QByteArray& standardError)
{
    constexpr qsizetype limit = 500;
    QString text = QString::fromUtf8(standardError.left(4 * limit)).simplified();
    if (text.size() > limit)
        text = text.left(limit) + QStringLiteral(" …");
    return text;
}

} // namespace

struct ChildProcessRunner::Sequence {
    Kind kind;
    QList<Command> commands;
    Finished finished;
    qsizetype next = 0;
};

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
    // Children still running are killed with their QProcess; their outcome is no longer logged, and
    // sequences waiting for a pause end with the timers that are this object's children.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        process->disconnect(this);
}

void ChildProcessRunner::runAppleScript(const QString& source)
{
    post(Kind::appleScript, {Command{m_osascriptPath, {QStringLiteral("-e"), source}, {}, {}}}, {});
}

void ChildProcessRunner::runProcess(const QString& path, const QStringList& arguments)
{
    post(Kind::process, {Command{path, arguments, {}, {}}}, {});
}

void ChildProcessRunner::runSequence(const QList<Command>& commands, Finished finished)
{
    post(Kind::process, commands, std::move(finished));
}

void ChildProcessRunner::startDetached(const QString& path, const QStringList& arguments,
                                       const QString& workingDirectory)
{
    QMetaObject::invokeMethod(this, [path, arguments, workingDirectory] {
        QProcess process;
        process.setProgram(path);
        process.setArguments(arguments);
        process.setWorkingDirectory(workingDirectory);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        if (!process.startDetached()) {
            const QString reason = process.errorString().isEmpty() ? QStringLiteral("could not be started")
                                                                    : process.errorString();
            debugLog(QStringLiteral("TerminalBridge: failed to run ") + path + QStringLiteral(": ") + reason);
        }
    });
}

bool ChildProcessRunner::hasOsascript() const
{
    return QFileInfo(m_osascriptPath).isExecutable();
}

int ChildProcessRunner::runningCount() const
{
    return m_running;
}

void ChildProcessRunner::post(Kind kind, QList<Command> commands, Finished finished)
{
    // The QProcesses live on this object's thread, whose event loop reports their end.
    QMetaObject::invokeMethod(this, [this, kind, commands = std::move(commands), finished = std::move(finished)] {
        ++m_running;
        runNext(std::make_shared<Sequence>(Sequence{kind, commands, finished}));
    });
}

void ChildProcessRunner::runNext(const std::shared_ptr<Sequence>& sequence)
{
    if (sequence->next == sequence->commands.size()) {
        finish(sequence, true, {});
        return;
    }
    const Command command = sequence->commands.at(sequence->next++);
    const auto start = [this, sequence, command] {
        auto* process = new QProcess(this);
        process->setProgram(command.path);
        process->setArguments(command.arguments);
        if (command.input.isEmpty())
            process->setStandardInputFile(QProcess::nullDevice());
        if (sequence->kind == Kind::appleScript) {
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
        }
        const QString path = command.path;
        const Kind kind = sequence->kind;

        connect(process, &QProcess::errorOccurred, this, [this, process, sequence, kind, path](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            if (kind == Kind::appleScript)
                debugLog(QStringLiteral("TerminalBridge: failed to run AppleScript: ") + process->errorString());
            else
                debugLog(QStringLiteral("TerminalBridge: failed to run ") + path + QStringLiteral(": ")
                         + process->errorString());
            process->deleteLater();
            finish(sequence, false, {});
        });
        connect(process, &QProcess::finished, this,
                [this, process, sequence, kind, path, limit = m_timeLimit](int exitCode, QProcess::ExitStatus) {
                    process->deleteLater();
                    const QByteArray output = kind == Kind::process ? process->readAllStandardOutput() : QByteArray();
                    if (process->property("killedAtLimit").toBool()) {
                        debugLog(QStringLiteral("TerminalBridge: killed %1 after %2 s")
                                     .arg(path, QString::number(std::chrono::duration<double>(limit).count())));
                        finish(sequence, false, output);
                    } else if (exitCode != 0) {
                        if (kind == Kind::appleScript) {
                            debugLog(QStringLiteral("TerminalBridge: AppleScript exited with status %1").arg(exitCode));
                        } else {
                            const QString error = errorText(process->readAllStandardError());
                            debugLog(QStringLiteral("TerminalBridge: %1 exited with status %2").arg(path).arg(exitCode)
                                     + (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
                        }
                        finish(sequence, false, output);
                    } else if (sequence->next == sequence->commands.size()) {
                        finish(sequence, true, output);
                    } else {
                        runNext(sequence);
                    }
                });
        QTimer::singleShot(m_timeLimit, process, [process] {
            process->setProperty("killedAtLimit", true);
            process->kill();
        });
        process->start();
        if (!command.input.isEmpty()) {
            process->write(command.input);
            process->closeWriteChannel();
        }
    };
    if (command.pause.count() > 0)
        QTimer::singleShot(command.pause, this, start);
    else
        start();
}

void ChildProcessRunner::finish(const std::shared_ptr<Sequence>& sequence, bool succeeded, const QByteArray& output)
{
    if (sequence->finished)
        sequence->finished(succeeded, output);
    if (--m_running == 0)
        Q_EMIT allFinished();
}
