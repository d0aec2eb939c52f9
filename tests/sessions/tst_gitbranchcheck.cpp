/*
 * Tests GitBranchCheck, which compares a folder's checked-out branch with a session's branch,
 * switches branches and returns git's message when it cannot, runs tools and captures their
 * output, and does the same asynchronously with callbacks. Each test starts with a new repository
 * built by init using the real git, under a HOME and author identity fixed in initTestCase, so
 * that no user or system configuration affects the outcome. RecordingRunner wraps runTool as the
 * ToolRunner given to compareBranches, which lets rows count the git runs and inspect their
 * arguments.
 */
#include "sessions/gitbranchcheck.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace GitBranchCheck;
using Kind = BranchCheckResult::Kind;

namespace {

// Runs the real tool and keeps every argument list it was given.
struct RecordingRunner {
    // One entry per run, in order; only the arguments are kept, not the tool's name.
    QList<QStringList> calls;
    ToolRunner runner()
    {
        // The lambda captures this, so the RecordingRunner must outlive every use of the returned
        // ToolRunner.
        return [this](const QString& name, const QStringList& arguments) {
            calls.append(arguments);
            return runTool(name, arguments);
        };
    }
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only if the file opened and every byte was written; the file closes when the QFile
    // leaves scope.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestGitBranchCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void compares_data();
    void compares();
    void switchesOrReportsGitsMessage();
    void nameThatIsNoBranchNeverTouchesFiles();
    void runsToolsWithLargeOutput();
    void asyncResultsArriveOnTheCallersThread();

private:
    void git(const QStringList& arguments);
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_repo;
};

void TestGitBranchCheck::initTestCase()
{
    QVERIFY(m_home.isValid());
    // An empty HOME keeps any user git configuration out, GIT_CONFIG_NOSYSTEM skips the system
    // file, and the identity variables let commits work without either.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_AUTHOR_NAME", "Test");
    qputenv("GIT_AUTHOR_EMAIL", "test@example.com");
    qputenv("GIT_COMMITTER_NAME", "Test");
    qputenv("GIT_COMMITTER_EMAIL", "test@example.com");
}

// A fresh repository on main with one commit and the branches feature and other.
void TestGitBranchCheck::init()
{
    // Replacing the unique_ptr deletes the previous test's folder and its repository.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_repo = m_dir->filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(m_repo));
    // -b main fixes the first branch's name whatever git's default is.
    git({"init", "-q", "-b", "main"});
    QVERIFY(writeFile(m_repo + "/notes", "one\n"));
    git({"add", "notes"});
    git({"commit", "-q", "-m", "first"});
    git({"branch", "feature"});
    git({"branch", "other"});
}

void TestGitBranchCheck::git(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/git"), QStringList{"-C", m_repo} + arguments);
    QVERIFY(process.waitForFinished(-1));
    // On failure git's standard error becomes the test's message.
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
}

void TestGitBranchCheck::compares_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("sessionBranch");
    QTest::addColumn<BranchCheckResult>("expected");
    // The number of times compareBranches called the runner: one for a matching branch, three for
    // a different branch that exists and two for one that does not, as the rows below expect.
    QTest::addColumn<int>("gitRuns");

    QTest::newRow("same branch, one git run") << "" << "main" << BranchCheckResult::sameBranch("main") << 1;
    QTest::newRow("different, clean") << "" << "feature" << BranchCheckResult::differentBranch("main", "feature", true)
                                      << 3;
    QTest::newRow("different, untracked file") << "untracked" << "feature"
                                               << BranchCheckResult::differentBranch("main", "feature", false) << 3;
    QTest::newRow("different, modified file") << "modified" << "feature"
                                              << BranchCheckResult::differentBranch("main", "feature", false) << 3;
    QTest::newRow("deleted") << "" << "old" << BranchCheckResult::branchDeleted("old", "main") << 2;
    // "feat" is only a prefix of "feature", so it must count as a deleted branch rather than
    // match.
    QTest::newRow("branch is a prefix only") << "" << "feat" << BranchCheckResult::branchDeleted("feat", "main") << 2;
    // A name starting with "-" is reported as deleted after a single run, and the loop at the end
    // checks that it never appears among any run's arguments.
    QTest::newRow("option-like name never reaches git")
        << "" << "--list" << BranchCheckResult::branchDeleted("--list", "main") << 1;
    // A detached head reports the current branch as an empty string.
    QTest::newRow("detached head") << "detached" << "main" << BranchCheckResult::differentBranch("", "main", true) << 3;
    QTest::newRow("not a repository") << "plain" << "main" << BranchCheckResult::notGitRepo() << 1;
    // A folder that is gone is settled without running git at all.
    QTest::newRow("folder gone never reaches git") << "gone" << "main" << BranchCheckResult::notGitRepo() << 0;
}

void TestGitBranchCheck::compares()
{
    QFETCH(QString, setup);
    QFETCH(QString, sessionBranch);
    QFETCH(BranchCheckResult, expected);
    QFETCH(int, gitRuns);

    QString directory = m_repo;
    if (setup == "untracked")
        QVERIFY(writeFile(m_repo + "/new.txt", "x"));
    else if (setup == "modified")
        QVERIFY(writeFile(m_repo + "/notes", "two\n"));
    else if (setup == "detached")
        git({"checkout", "-q", "--detach"});
    else if (setup == "plain")
        directory = m_dir->path();
    else if (setup == "gone")
        directory = m_dir->filePath("missing");

    RecordingRunner recording;
    const BranchCheckResult result = compareBranches(directory, sessionBranch, recording.runner());
    QCOMPARE(result, expected);
    QCOMPARE(recording.calls.size(), gitRuns);
    // For option-like names no argument list may contain the name; for other names the check holds
    // trivially.
    for (const QStringList& call : recording.calls)
        QVERIFY(!sessionBranch.startsWith('-') || !call.contains(sessionBranch));
}

void TestGitBranchCheck::switchesOrReportsGitsMessage()
{
    // No value means the switch succeeded, which the following comparison confirms.
    QCOMPARE(checkoutBranch(m_repo, "feature"), std::nullopt);
    QCOMPARE(compareBranches(m_repo, "feature").kind, Kind::sameBranch);

    // A change on "other" that the local edit would be overwritten by.
    git({"checkout", "-q", "other"});
    QVERIFY(writeFile(m_repo + "/notes", "other\n"));
    git({"commit", "-q", "-am", "other"});
    git({"checkout", "-q", "feature"});
    QVERIFY(writeFile(m_repo + "/notes", "local edit\n"));
    // The local edit to notes would be overwritten by the commit on "other", so git refuses and
    // its message is returned.
    const std::optional<QString> refused = checkoutBranch(m_repo, "other");
    QVERIFY(refused.has_value());
    QVERIFY2(refused->contains("would be overwritten"), qPrintable(*refused));
    // The returned message carries no leading or trailing whitespace.
    QCOMPARE(*refused, refused->trimmed());
    // After the refusal the repository is still on feature.
    QCOMPARE(compareBranches(m_repo, "feature").kind, Kind::sameBranch);

    // An option-like name gets a fixed message instead of whatever git would have said.
    QCOMPARE(checkoutBranch(m_repo, "-b"), QStringLiteral("Failed to switch branch"));
    QCOMPARE(checkoutBranch(m_dir->filePath("missing"), "main").has_value(), true);
}

// "git checkout notes" without a branch of that name would restore the file notes over the local edit.
void TestGitBranchCheck::nameThatIsNoBranchNeverTouchesFiles()
{
    QVERIFY(writeFile(m_repo + "/notes", "unsaved work\n"));
    // A message comes back, and the file's unsaved content is unchanged.
    QVERIFY(checkoutBranch(m_repo, "notes").has_value());
    QFile notes(m_repo + "/notes");
    QVERIFY(notes.open(QIODevice::ReadOnly));
    QCOMPARE(notes.readAll(), QByteArray("unsaved work\n"));
}

void TestGitBranchCheck::runsToolsWithLargeOutput()
{
    // Far more than a pipe holds.
    for (int i = 0; i < 4000; ++i)
        QVERIFY(writeFile(m_repo + QStringLiteral("/untracked-file-with-a-long-name-%1.txt").arg(i), "x"));
    const ToolResult status = runTool("git", {"-C", m_repo, "status", "--porcelain"});
    QCOMPARE(status.status, 0);
    // 4000 files produce 3999 newlines, so the output arrives without its final newline.
    QCOMPARE(status.output.value_or(QString()).count('\n'), 3999);
    QVERIFY(!isWorkingTreeClean(m_repo));

    // A program that cannot start gives status -1 and no output at all.
    const ToolResult missing = runTool("no-such-tool-for-tov-tests", {});
    QCOMPARE(missing.status, -1);
    QCOMPARE(missing.output, std::nullopt);

    const ToolResult failing = runTool("git", {"-C", m_repo, "no-such-command"});
    QVERIFY(failing.status != 0);
    // Git's complaint about the unknown command is part of the output.
    QVERIFY(failing.output.value_or(QString()).contains("no-such-command"));
}

void TestGitBranchCheck::asyncResultsArriveOnTheCallersThread()
{
    QObject context;
    QEventLoop loop;
    QTimer safetyNet;   // ends a hung wait; not a speed test
    safetyNet.setInterval(120000);
    connect(&safetyNet, &QTimer::timeout, &loop, &QEventLoop::quit);
    safetyNet.start();

    // Left empty until the callback runs, so a result that never arrives is detectable.
    std::optional<BranchCheckResult> checked;
    QThread* thread = nullptr;
    checkBranch(m_repo, "feature", &context, [&](BranchCheckResult result) {
        checked = result;
        thread = QThread::currentThread();
        loop.quit();
    });
    // Runs until the callback quits it, or until the safety net fires.
    loop.exec();
    QCOMPARE(checked, BranchCheckResult::differentBranch("main", "feature", true));
    // The callback ran on the thread that asked, not on the one that did the work.
    QCOMPARE(thread, QThread::currentThread());

    // The outer optional is set when the callback runs; an inner nullopt means the switch
    // succeeded.
    std::optional<std::optional<QString>> switched;
    thread = nullptr;
    switchBranch(m_repo, "feature", &context, [&](std::optional<QString> error) {
        switched = error;
        thread = QThread::currentThread();
        loop.quit();
    });
    loop.exec();
    QVERIFY(switched.has_value());
    QCOMPARE(*switched, std::nullopt);
    QCOMPARE(thread, QThread::currentThread());

    // Once the context is gone nothing is called back.
    bool called = false;
    {
        QObject shortLived;
        // shortLived is destroyed at the end of the block, before the event loop has turned even
        // once to deliver a result.
        checkBranch(m_repo, "main", &shortLived, [&](BranchCheckResult) { called = true; });
    }
    // A second request on the living context keeps the loop running while the first request has
    // time to finish; processEvents then handles anything still queued before the check.
    checkBranch(m_repo, "main", &context, [&](BranchCheckResult) { loop.quit(); });
    loop.exec();
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

QTEST_GUILESS_MAIN(TestGitBranchCheck)
#include "tst_gitbranchcheck.moc"
