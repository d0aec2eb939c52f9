#include "sessions/gitrunner.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

namespace {

std::optional<QString> decodedTrimmed(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text.trimmed();
}

} // namespace

GitProcessResult runGitProcess(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                               std::chrono::milliseconds limit)
{
    QProcess git;
    git.setProgram(program);
    git.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        git.setWorkingDirectory(workingDirectory);
    git.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    git.setProcessEnvironment(environment);

    // One limit for the whole run, starting included: a loaded machine can take long to start a process.
    const QDeadlineTimer deadline(limit);
    const auto timedOut = [&git] {
        git.kill();
        git.waitForFinished(-1);
        return GitProcessResult{std::nullopt, std::nullopt, -1, true};
    };
    git.start();
    if (!git.waitForStarted(int(deadline.remainingTime())))
        return git.error() == QProcess::FailedToStart ? GitProcessResult{} : timedOut();
    // QProcess drains both pipes while it waits, so a talkative git never stalls on a full pipe.
    if (!git.waitForFinished(int(deadline.remainingTime())))
        return timedOut();
    if (git.exitStatus() != QProcess::NormalExit)
        return {};
    return {decodedTrimmed(git.readAllStandardOutput()), decodedTrimmed(git.readAllStandardError()), git.exitCode(),
            false};
}

GitRunner::GitRunner()
{
    // Git figures and checks are background work that must not compete with what the user waits for.
    m_pool.setThreadPriority(QThread::LowPriority);
}

GitRunner::~GitRunner()
{
    m_pool.clear();
    m_pool.waitForDone();
}

GitRunner& GitRunner::shared()
{
    static GitRunner runner;
    return runner;
}

void GitRunner::waitForDone()
{
    m_pool.waitForDone();
}
