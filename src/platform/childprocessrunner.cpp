/*
 * Runs commands as sequences, one child at a time per sequence, with the children waited for on
 * this runner's pool and every piece of sequence bookkeeping done on the runner's own thread.
 * post() moves the request to that thread, counts it in m_running and hands a shared Sequence to
 * runNext, which takes the next command, waits its pause on a timer if it has one, and calls
 * start. start runs ChildProcess::run on a pool thread and queues the result back, where the ended
 * lambda logs any failure and then either finishes the sequence or calls runNext again. finish
 * calls the caller's Finished, if any, and emits allFinished once the count is back to zero.
 */
#include "platform/childprocessrunner.h"

#include "core/debuglog.h"
#include "platform/childprocess.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

namespace {

// What a failed program wrote to standard error, as one line of the debug log.
QString errorText(const QByteArray& standardError)
{
    // Up to 2000 bytes are decoded before simplified() collapses the whitespace, so that runs of
    // blanks still leave enough text to fill the 500-character cap; for example, 3000 bytes give
    // 2000 decoded, and if 900 characters remain, the first 500 are kept with " …" after them.
    constexpr qsizetype limit = 500;
    QString text = QString::fromUtf8(standardError.left(4 * limit)).simplified();
    if (text.size() > limit)
        text = text.left(limit) + QStringLiteral(" …");
    return text;
}

} // namespace

// The threads that wait for the children, and what ends the children when the runner goes.
struct ChildProcessRunner::Workers {
    QThreadPool pool;
    ChildProcess::Cancel cancel;
};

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
    : QObject(parent), m_osascriptPath(std::move(osascriptPath)), m_timeLimit(timeLimit),
      m_workers(std::make_unique<Workers>())
{
}

ChildProcessRunner::~ChildProcessRunner()
{
    // Outcomes still on their way to this object are dropped with it, and sequences waiting for a pause
    // end with the timers that are its children.
    m_workers->pool.clear();
    // clear() has already dropped runs not yet started; trigger() then ends the running ones at
    // once with `cancelled`, which the ended lambda ignores, so the waitForDone() after it does
    // not wait out each child's time limit.
    m_workers->cancel.trigger();
    m_workers->pool.waitForDone();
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
    // No connection type is given, so this runs at once when called on the runner's thread and is
    // queued to it otherwise; ChildProcess::startDetached returns without waiting for the child.
    QMetaObject::invokeMethod(this, [path, arguments, workingDirectory] {
        ChildProcess::Options options;
        options.program = path;
        options.arguments = arguments;
        options.workingDirectory = workingDirectory;
        if (const QString error = ChildProcess::startDetached(options); !error.isEmpty())
            debugLog(QStringLiteral("TerminalBridge: failed to run ") + path + QStringLiteral(": ") + error);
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
    // Sequences live on this object's thread, where each child's outcome arrives from the pool.
    QMetaObject::invokeMethod(this, [this, kind, commands = std::move(commands), finished = std::move(finished)] {
        ++m_running;
        runNext(std::make_shared<Sequence>(Sequence{kind, commands, finished}));
    });
}

void ChildProcessRunner::runNext(const std::shared_ptr<Sequence>& sequence)
{
    // After a command that succeeds, the ended lambda checks for the end itself, so this branch is
    // reached only for a sequence with no commands.
    if (sequence->next == sequence->commands.size()) {
        finish(sequence, true, {});
        return;
    }
    // next is advanced before the child starts, so the ended lambda can tell whether the command
    // that just ran was the last one.
    const Command command = sequence->commands.at(sequence->next++);
    if (command.pause.count() > 0)
        QTimer::singleShot(command.pause, this, [this, sequence, command] { start(sequence, command); });
    else
        start(sequence, command);
}

void ChildProcessRunner::start(const std::shared_ptr<Sequence>& sequence, const Command& command)
{
    ChildProcess::Options options;
    options.program = command.path;
    options.arguments = command.arguments;
    options.input = command.input;
    // AppleScript runs send their output to the null device, since only process runs log standard
    // error or hand back output.
    options.keepOutput = sequence->kind == Kind::process;
    options.limit = m_timeLimit;
    // The lambda is called through a queued call on the runner's thread, so it can change
    // m_running and the Sequence without a lock.
    const auto ended = [this, sequence, path = command.path](const ChildProcess::Result& result) {
        const bool appleScript = sequence->kind == Kind::appleScript;
        switch (result.outcome) {
        case ChildProcess::Outcome::cancelled:
            return; // the runner is going away
        case ChildProcess::Outcome::notStarted:
            if (appleScript)
                debugLog(QStringLiteral("TerminalBridge: failed to run AppleScript: ") + result.error);
            else
                debugLog(QStringLiteral("TerminalBridge: failed to run ") + path + QStringLiteral(": ") + result.error);
            finish(sequence, false, {});
            return;
        case ChildProcess::Outcome::timedOut:
            debugLog(QStringLiteral("TerminalBridge: killed %1 after %2 s")
                         .arg(path, QString::number(std::chrono::duration<double>(m_timeLimit).count())));
            finish(sequence, false, result.standardOutput);
            return;
        case ChildProcess::Outcome::exited:
        case ChildProcess::Outcome::crashed:
            break;
        }
        // A child ended by a signal reports the signal as its status.
        if (result.exitCode != 0) {
            // An AppleScript's standard error was never kept, so only its status is logged.
            if (appleScript) {
                debugLog(QStringLiteral("TerminalBridge: AppleScript exited with status %1").arg(result.exitCode));
            } else {
                const QString error = errorText(result.standardError);
                debugLog(QStringLiteral("TerminalBridge: %1 exited with status %2").arg(path).arg(result.exitCode)
                         + (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
            }
            finish(sequence, false, result.standardOutput);
        } else if (sequence->next == sequence->commands.size()) {
            // The last command succeeded: the sequence ends with success and that command's
            // output; otherwise runNext starts the next command, after its pause.
            finish(sequence, true, result.standardOutput);
        } else {
            runNext(sequence);
        }
    };
    // `this` outlives the work: the destructor waits for the pool.
    m_workers->pool.start([this, options, ended] {
        const ChildProcess::Result result = ChildProcess::run(options, &m_workers->cancel);
        // The result is copied into the queued call, which carries it from the pool thread back to
        // the runner's thread.
        QMetaObject::invokeMethod(this, [ended, result] { ended(result); }, Qt::QueuedConnection);
    });
}

void ChildProcessRunner::finish(const std::shared_ptr<Sequence>& sequence, bool succeeded, const QByteArray& output)
{
    if (sequence->finished)
        sequence->finished(succeeded, output);
    // m_running counts sequences rather than children, and allFinished fires each time the count
    // returns to zero.
    if (--m_running == 0)
        Q_EMIT allFinished();
}
