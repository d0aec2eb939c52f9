/*
 * Compares a session's git branch with a folder's current branch and checks out branches, running
 * git through an injectable ToolRunner whose default, runTool, calls runGitProcess on
 * /usr/bin/<name>. The blocking functions do the work; checkBranch and switchBranch run them on
 * GitRunner's shared pool and deliver the result on the context's thread.
 */
#include "sessions/gitbranchcheck.h"

#include "sessions/gitrunner.h"

#include <QFileInfo>

namespace GitBranchCheck {

namespace {

// Two minutes per tool run, covering start and run together.
constexpr int kToolTimeLimitMs = 120 * 1000;

// The output of a git query that counts: status 0 with an output.
std::optional<QString> gitQuery(const ToolRunner& run, const QStringList& arguments)
{
    const ToolResult result = run(QStringLiteral("git"), arguments);
    // A failed query, or one git could not run (status -1), is no answer; with status 0 the output
    // can still be absent when it was not UTF-8.
    if (result.status != 0)
        return std::nullopt;
    return result.output;
}

} // namespace

ToolResult runTool(const QString& name, const QStringList& arguments)
{
    const GitProcessResult result = runGitProcess(QStringLiteral("/usr/bin/") + name, arguments, QString(),
                                                  std::chrono::milliseconds(kToolTimeLimitMs));
    if (result.status < 0)
        return {};
    if (result.status == 0)
        return {result.standardOutput, 0};
    // On failure, standard error wins whenever it decoded, even when empty; standard output is
    // used only when standard error was not UTF-8.
    return {result.standardError ? result.standardError : result.standardOutput, result.status};
}

bool isWorkingTreeClean(const QString& directory, const ToolRunner& run)
{
    const ToolResult result =
        run(QStringLiteral("git"), {QStringLiteral("-C"), directory, QStringLiteral("status"), QStringLiteral("--porcelain")});
    // Porcelain prints a line per change, untracked files included, so a trimmed empty output
    // means clean; undecodable output counts as not clean.
    return result.status == 0 && result.output && result.output->isEmpty();
}

BranchCheckResult compareBranches(const QString& directory, const QString& sessionBranch, const ToolRunner& run)
{
    // A folder that is gone (a removed worktree) is no repository, and git is not asked.
    if (!QFileInfo(directory).isDir())
        return BranchCheckResult::notGitRepo();
    const std::optional<QString> current =
        gitQuery(run, {QStringLiteral("-C"), directory, QStringLiteral("branch"), QStringLiteral("--show-current")});
    // On a detached HEAD git prints nothing, giving an empty string rather than none; none means
    // the query failed.
    if (!current)
        return BranchCheckResult::notGitRepo();
    if (*current == sessionBranch)
        return BranchCheckResult::sameBranch(*current);
    // Tested only after equality, so such a name never reaches branch --list as an option.
    if (sessionBranch.startsWith(QLatin1Char('-')))
        return BranchCheckResult::branchDeleted(sessionBranch, *current);
    const std::optional<QString> listed = gitQuery(
        run, {QStringLiteral("-C"), directory, QStringLiteral("branch"), QStringLiteral("--list"), sessionBranch});
    // A non-empty listing means git knows the branch; only then is the tree's cleanliness asked,
    // to decide whether switching is offered.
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
    GitRunner::shared().run<BranchCheckResult>([=] { return compareBranches(directory, sessionBranch); }, context,
                                               std::move(done));
}

void switchBranch(const QString& directory, const QString& branch, QObject* context,
                  std::function<void(std::optional<QString>)> done)
{
    GitRunner::shared().run<std::optional<QString>>([=] { return checkoutBranch(directory, branch); }, context,
                                                    std::move(done));
}

} // namespace GitBranchCheck
