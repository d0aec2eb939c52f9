#include "sessions/gitbranchcheck.h"

#include "sessions/transcriptparser.h"

#include <QPointer>
#include <QProcess>
#include <QThreadPool>

namespace GitBranchCheck {

namespace {

constexpr int kToolTimeLimitMs = 120 * 1000;

std::optional<QString> decodedTrimmed(const QByteArray& bytes)
{
    const std::optional<QString> text = decodeUtf8Strictly(bytes);
    if (!text)
        return std::nullopt;
    return text->trimmed();
}

// The output of a git query that counts: status 0 with an output.
std::optional<QString> gitQuery(const ToolRunner& run, const QStringList& arguments)
{
    const ToolResult result = run(QStringLiteral("git"), arguments);
    if (result.status != 0)
        return std::nullopt;
    return result.output;
}

// Git waits block their thread for as long as git runs, so they get a pool of their own rather than
// occupying threads that other services share.
QThreadPool& gitPool()
{
    static QThreadPool pool;
    return pool;
}

// Runs `work` on the git pool and hands its result to `done` on the thread of `context`. The result goes
// to a relay object on that thread, which exists until it has answered; whether `context` still exists is
// asked only there, where it is destroyed, never from the pool (a context destroyed between such a check
// and the post would be posted to after its end).
template<typename Result>
void runInBackground(std::function<Result()> work, QObject* context, std::function<void(Result)> done)
{
    QPointer<QObject> guard(context);
    auto* relay = new QObject;
    relay->moveToThread(context->thread());
    gitPool().start([work = std::move(work), guard, done = std::move(done), relay] {
        Result result = work();
        QMetaObject::invokeMethod(
            relay,
            [guard, done, relay, result = std::move(result)] {
                if (guard)
                    done(result);
                relay->deleteLater();
            },
            Qt::QueuedConnection);
    });
}

} // namespace

ToolResult runTool(const QString& name, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/") + name);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(kToolTimeLimitMs))
        return {};
    // QProcess drains both pipes while it waits, so a talkative tool never stalls on a full pipe.
    if (!process.waitForFinished(kToolTimeLimitMs)) {
        process.kill();
        process.waitForFinished(-1);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {};
    const int status = process.exitCode();
    const std::optional<QString> standardOutput = decodedTrimmed(process.readAllStandardOutput());
    if (status == 0)
        return {standardOutput, status};
    const std::optional<QString> standardError = decodedTrimmed(process.readAllStandardError());
    return {standardError ? standardError : standardOutput, status};
}

bool isWorkingTreeClean(const QString& directory, const ToolRunner& run)
{
    const ToolResult result =
        run(QStringLiteral("git"), {QStringLiteral("-C"), directory, QStringLiteral("status"), QStringLiteral("--porcelain")});
    return result.status == 0 && result.output && result.output->isEmpty();
}

BranchCheckResult compareBranches(const QString& directory, const QString& sessionBranch, const ToolRunner& run)
{
    const std::optional<QString> current =
        gitQuery(run, {QStringLiteral("-C"), directory, QStringLiteral("branch"), QStringLiteral("--show-current")});
    if (!current)
        return BranchCheckResult::notGitRepo();
    if (*current == sessionBranch)
        return BranchCheckResult::sameBranch(*current);
    if (sessionBranch.startsWith(QLatin1Char('-')))
        return BranchCheckResult::branchDeleted(sessionBranch, *current);
    const std::optional<QString> listed = gitQuery(
        run, {QStringLiteral("-C"), directory, QStringLiteral("branch"), QStringLiteral("--list"), sessionBranch});
    if (listed && !listed->isEmpty())
        return BranchCheckResult::differentBranch(*current, sessionBranch, isWorkingTreeClean(directory, run));
    return BranchCheckResult::branchDeleted(sessionBranch, *current);
}

std::optional<QString> checkoutBranch(const QString& directory, const QString& branch, const ToolRunner& run)
{
    const QString failed = QStringLiteral("Failed to switch branch");
    if (branch.startsWith(QLatin1Char('-')))
        return failed;
    // The trailing "--" makes git read the name as a branch only: a name that is no branch but matches a
    // file must fail, not restore that file over the user's changes.
    const ToolResult result = run(QStringLiteral("git"),
                                  {QStringLiteral("-C"), directory, QStringLiteral("checkout"), branch, QStringLiteral("--")});
    if (result.status == 0)
        return std::nullopt;
    if (result.output && !result.output->isEmpty())
        return result.output;
    return failed;
}

void checkBranch(const QString& directory, const QString& sessionBranch, QObject* context,
                 std::function<void(BranchCheckResult)> done)
{
    runInBackground<BranchCheckResult>([=] { return compareBranches(directory, sessionBranch); }, context,
                                       std::move(done));
}

void switchBranch(const QString& directory, const QString& branch, QObject* context,
                  std::function<void(std::optional<QString>)> done)
{
    runInBackground<std::optional<QString>>([=] { return checkoutBranch(directory, branch); }, context,
                                            std::move(done));
}

} // namespace GitBranchCheck
