#include "sessions/gitrunner.h"

#include "platform/childprocess.h"

#include <QFileInfo>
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
    if (!workingDirectory.isEmpty() && !QFileInfo(workingDirectory).isDir())
        return {};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    ChildProcess::Options options;
    options.program = program;
    options.arguments = arguments;
    options.workingDirectory = workingDirectory;
    options.environment = environment;
    // One limit for the whole run, starting included: a loaded machine can take long to start a process.
    options.limit = limit;
    const ChildProcess::Result git = ChildProcess::run(options);
    switch (git.outcome) {
    case ChildProcess::Outcome::exited:
        return {decodedTrimmed(git.standardOutput), decodedTrimmed(git.standardError), git.exitCode, false};
    case ChildProcess::Outcome::timedOut:
        return {std::nullopt, std::nullopt, -1, true};
    default:
        return {};
    }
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
