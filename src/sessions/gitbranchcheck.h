#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// How a past session's git branch compares with the branch its project folder is on now.
struct BranchCheckResult {
    enum class Kind { sameBranch, differentBranch, branchDeleted, notGitRepo, noBranch };

    Kind kind = Kind::notGitRepo;
    QString branch;           // sameBranch: the branch
    QString current;          // differentBranch, branchDeleted: the folder's branch (empty on a detached HEAD)
    QString session;          // differentBranch, branchDeleted: the session's branch
    bool canSwitch = false;   // differentBranch: the working tree is clean

    static BranchCheckResult sameBranch(const QString& branch) { return {Kind::sameBranch, branch, {}, {}, false}; }
    static BranchCheckResult differentBranch(const QString& current, const QString& session, bool canSwitch)
    {
        return {Kind::differentBranch, {}, current, session, canSwitch};
    }
    static BranchCheckResult branchDeleted(const QString& session, const QString& current)
    {
        return {Kind::branchDeleted, {}, current, session, false};
    }
    static BranchCheckResult notGitRepo() { return {}; }
    static BranchCheckResult noBranch() { return {Kind::noBranch, {}, {}, {}, false}; }

    friend bool operator==(const BranchCheckResult&, const BranchCheckResult&) = default;
};

namespace GitBranchCheck {

// What a tool run gave: its output (trimmed; absent when it was not UTF-8) and its exit status.
struct ToolResult {
    std::optional<QString> output;
    int status = -1;
};

using ToolRunner = std::function<ToolResult(const QString& name, const QStringList& arguments)>;

// Runs /usr/bin/<name> with the arguments (no shell) and waits for it, at most two minutes. The output is
// standard output on status 0, otherwise standard error when it decoded. Not started, timed out or
// crashed: no output and status -1. Blocks the calling thread.
ToolResult runTool(const QString& name, const QStringList& arguments);

// True when `git status --porcelain` lists nothing (untracked files count). Blocks the calling thread.
bool isWorkingTreeClean(const QString& directory, const ToolRunner& run = runTool);

// The comparison itself, blocking the calling thread. A session branch beginning with "-" cannot be a git
// branch and would read as an option: it counts as deleted and never reaches git. A folder that does not
// exist is no repository, without asking git.
BranchCheckResult compareBranches(const QString& directory, const QString& sessionBranch,
                                  const ToolRunner& run = runTool);

// Checks out the branch; absent on success, else git's message or "Failed to switch branch". Blocks.
std::optional<QString> checkoutBranch(const QString& directory, const QString& branch, const ToolRunner& run = runTool);

// The same off the calling thread, on a thread pool kept for git; `done` is then called on the thread of
// `context` (the main thread for the popover), and not at all once `context` is gone.
void checkBranch(const QString& directory, const QString& sessionBranch, QObject* context,
                 std::function<void(BranchCheckResult)> done);
void switchBranch(const QString& directory, const QString& branch, QObject* context,
                  std::function<void(std::optional<QString>)> done);

} // namespace GitBranchCheck
