/*
 * Tests how SessionManager attaches git facts to sessions: the branch of a session's folder, and
 * the lines added and removed in its working tree, both looked up in the background. Sessions come
 * from hook events fed to a manager that init builds over a store in a per-test folder, and
 * waitForGitRefreshes is what lets a test read the results. Some tests replace git with
 * fakeSlowGitScript through setGitSettings. The fake logs its first argument to a "runs" file and,
 * except for an immediate rev-parse, waits until a "release" file exists, so tests can hold runs
 * open, count them and let them reach their limits.
 */
#include "sessions/gitstatus.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "opendescriptors.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Figures = std::optional<std::pair<qint64, qint64>>;

bool git(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Test"), QStringLiteral("-c"),
                              QStringLiteral("user.email=test@example.com"), QStringLiteral("-c"),
                              QStringLiteral("commit.gpgsign=false")}
                      + arguments);
    // False on timeout after 30 seconds, on a crash or on a nonzero exit; the -c options give an
    // identity and turn off signing whatever the configuration says.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A repository whose one file "notes.txt" of five lines is committed on branch "feature/login".
bool makeRepository(const QString& folder)
{
    // The && chain stops at the first step that fails.
    return git(folder, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature/login")})
        && writeFile(folder + QStringLiteral("/notes.txt"), "1\n2\n3\n4\n5\n")
        && git(folder, {QStringLiteral("add"), QStringLiteral("notes.txt")})
        && git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});
}

Figures figuresOf(const TovSession* session)
{
    // Figures exist only when both counts are known; if either is unknown the result is nullopt.
    if (!session->gitLinesAdded() || !session->gitLinesRemoved())
        return std::nullopt;
    return std::make_pair(*session->gitLinesAdded(), *session->gitLinesRemoved());
}

// A stand-in for git that answers only when the test lets it: it records each run, then waits until the
// release file exists (or forever), so the test controls how long "git" takes.
const QByteArray fakeSlowGitScript = R"sh(#!/bin/sh
echo "$1" >> "$FAKE_GIT_DIR/runs"
if [ "$1" = "rev-parse" ] && [ -z "$FAKE_GIT_HANG_BRANCH" ]; then echo main; exit 0; fi
while [ ! -e "$FAKE_GIT_DIR/release" ]; do sleep 0.02; done
if [ "$1" = "rev-parse" ]; then echo main; exit 0; fi
echo " 1 file changed, 7 insertions(+)"
)sh";

} // namespace

class TestGitStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void parseDiffStat_data();
    void parseDiffStat();
    void branchOfNewSession_data();
    void branchOfNewSession();
    void branchIsLookedUpOncePerSessionObject();
    void changeFigures_data();
    void changeFigures();
    void editingToolsRefreshFigures_data();
    void editingToolsRefreshFigures();
    void refreshIsSkippedWhileThePreviousRuns();
    void expiredDiffKeepsFiguresAndExpiredBranchStaysAbsent();
    void slowBranchLookUpNeverHoldsTheEvent();
    void idleFoldersAreReadOncePerPassAndOncePerMinute();
    void descriptorsComeBackAfterManySessions();

private:
    TovSession* sessionIn(const QString& folder, const QString& id = QStringLiteral("s"));
    void useFakeSlowGit(std::chrono::milliseconds branchLimit, std::chrono::milliseconds diffLimit);
    int fakeGitRuns(const QString& command) const;

    QTemporaryDir m_data;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SessionManager> m_manager;
};

void TestGitStatus::initTestCase()
{
    QVERIFY(m_data.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    qputenv("HOME", QFile::encodeName(m_data.path()));   // no user git configuration
}

void TestGitStatus::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The database lives in this test's folder, so every test starts with an empty store.
    auto store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db")));
    m_manager = std::make_unique<SessionManager>(store, LiveProcessChecker::shared());
    m_manager->loadSessions();
}

void TestGitStatus::cleanup()
{
    QFile::remove(m_dir->filePath(QStringLiteral("release")));
    if (m_manager) {
        // Writing the release file lets any fake git that is still waiting finish, and the wait
        // lets its result land before the manager, and then the folder holding the script and its
        // log, are destroyed.
        QVERIFY(writeFile(m_dir->filePath(QStringLiteral("release")), ""));
        m_manager->waitForGitRefreshes();
    }
    m_manager.reset();
    m_dir.reset();
    // Without this, the next test's fake branch look-ups would wait for the release file instead
    // of answering at once.
    qunsetenv("FAKE_GIT_HANG_BRANCH");
}

TovSession* TestGitStatus::sessionIn(const QString& folder, const QString& id)
{
    const QString body = QStringLiteral(R"({"session_id":"%1","hook_event_name":"UserPromptSubmit","cwd":"%2"})").arg(id, folder);
    // A UserPromptSubmit for an id the manager has not seen creates the session in that folder.
    m_manager->handleEvent(*HookEvent::decode(body.toUtf8()));
    // The branch of a new session arrives from the background.
    m_manager->waitForGitRefreshes();
    // Callers dereference the result, relying on the event above having created the session.
    return m_manager->findSession(id);
}

void TestGitStatus::useFakeSlowGit(std::chrono::milliseconds branchLimit, std::chrono::milliseconds diffLimit)
{
    const QString script = m_dir->filePath(QStringLiteral("fake-slow-git"));
    QVERIFY(writeFile(script, fakeSlowGitScript));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The fake script finds its "runs" and "release" files through FAKE_GIT_DIR, which the git
    // process inherits from this process's environment.
    qputenv("FAKE_GIT_DIR", QFile::encodeName(m_dir->path()));
    // The settings are the program to run as git, then the time limit for a branch look-up, then
    // the one for a diff.
    m_manager->setGitSettings({script, branchLimit, diffLimit});
}

int TestGitStatus::fakeGitRuns(const QString& command) const
{
    QFile runs(m_dir->filePath(QStringLiteral("runs")));
    if (!runs.open(QIODevice::ReadOnly))
        return 0;
    // Each run appended one line holding its first argument, so counting exact matches of "diff"
    // counts diff runs; a log that does not exist means no runs yet.
    return QString::fromUtf8(runs.readAll()).split(u'\n').count(command);
}

void TestGitStatus::parseDiffStat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("added");
    QTest::addColumn<qint64>("removed");

    // The input is the summary line git prints for a diff stat; the count of files changed is
    // ignored.
    QTest::newRow("both") << "3 files changed, 12 insertions(+), 4 deletions(-)" << qint64(12) << qint64(4);
    // The singular "insertion" counts as well.
    QTest::newRow("one insertion") << "1 file changed, 1 insertion(+)" << qint64(1) << qint64(0);
    QTest::newRow("deletions only") << "2 files changed, 9 deletions(-)" << qint64(0) << qint64(9);
    QTest::newRow("nothing") << "" << qint64(0) << qint64(0);
    // A number too large for qint64 reads as 0 rather than wrapping around.
    QTest::newRow("beyond 64 bits reads 0") << "99999999999999999999 insertions(+)" << qint64(0) << qint64(0);
}

void TestGitStatus::parseDiffStat()
{
    QFETCH(QString, text);
    QFETCH(qint64, added);
    QFETCH(qint64, removed);
    QCOMPARE(::parseDiffStat(text), (DiffStat{added, removed}));
    // No output at all gives the same result as a default DiffStat.
    QCOMPARE(::parseDiffStat(std::nullopt), DiffStat{});
}

void TestGitStatus::branchOfNewSession_data()
{
    QTest::addColumn<QString>("kind");
    // An invalid QVariant stands for "no branch", so one column covers both cases.
    QTest::addColumn<QVariant>("branch");

    QTest::newRow("on a branch") << "branch" << QVariant("feature/login");
    QTest::newRow("detached head") << "detached" << QVariant();
    QTest::newRow("no commits") << "empty" << QVariant();
    QTest::newRow("not a repository") << "plain" << QVariant();
    QTest::newRow("missing folder") << "missing" << QVariant();
}

void TestGitStatus::branchOfNewSession()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, branch);

    const QString folder = m_dir->filePath(QStringLiteral("repo"));
    // The missing row never creates the folder, and the plain row creates it without any git.
    if (kind != QStringLiteral("missing"))
        QVERIFY(QDir().mkpath(folder));
    if (kind == QStringLiteral("branch") || kind == QStringLiteral("detached"))
        QVERIFY(makeRepository(folder));
    if (kind == QStringLiteral("detached"))
        QVERIFY(git(folder, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")}));
    if (kind == QStringLiteral("empty"))
        QVERIFY(git(folder, {QStringLiteral("init"), QStringLiteral("-q")}));

    const TovSession* session = sessionIn(folder);
    // The optional is mapped to a QVariant so it can be compared with the column.
    QCOMPARE(session->gitBranch() ? QVariant(*session->gitBranch()) : QVariant(), branch);
}

void TestGitStatus::branchIsLookedUpOncePerSessionObject()
{
    const QString folder = m_dir->filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(folder));
    const TovSession* session = sessionIn(folder);
    // The repository is made only after the session exists; the second event for the same id does
    // not look again, so the branch stays unknown, while a new id looks it up now.
    QVERIFY(makeRepository(folder));
    sessionIn(folder);
    QCOMPARE(session->gitBranch(), std::nullopt);
    QCOMPARE(sessionIn(folder, QStringLiteral("other"))->gitBranch(), std::optional<QString>(QStringLiteral("feature/login")));
}

void TestGitStatus::changeFigures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("added");
    QTest::addColumn<qint64>("removed");

    QTest::newRow("insertions only") << "insert" << qint64(3) << qint64(0);
    QTest::newRow("deletions only") << "delete" << qint64(0) << qint64(2);
    QTest::newRow("both") << "both" << qint64(1) << qint64(1);
    QTest::newRow("clean tree gives zeros") << "clean" << qint64(0) << qint64(0);
    QTest::newRow("untracked files do not count") << "untracked" << qint64(0) << qint64(0);
    // With no commits, notes.txt is untracked, so the result is zeros rather than unknown figures.
    QTest::newRow("no commits gives zeros") << "empty" << qint64(0) << qint64(0);
}

void TestGitStatus::changeFigures()
{
    QFETCH(QString, kind);
    QFETCH(qint64, added);
    QFETCH(qint64, removed);

    const QString folder = m_dir->filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(folder));
    const QString notes = folder + QStringLiteral("/notes.txt");
    if (kind == QStringLiteral("empty")) {
        QVERIFY(git(folder, {QStringLiteral("init"), QStringLiteral("-q")}));
        QVERIFY(writeFile(notes, "a\nb\n"));
    } else {
        QVERIFY(makeRepository(folder));
    }
    if (kind == QStringLiteral("insert"))
        QVERIFY(writeFile(notes, "1\n2\n3\n4\n5\n6\n7\n8\n"));
    if (kind == QStringLiteral("delete"))
        QVERIFY(writeFile(notes, "1\n2\n3\n"));
    if (kind == QStringLiteral("both"))
        QVERIFY(writeFile(notes, "1\n2\nthree\n4\n5\n"));
    if (kind == QStringLiteral("untracked"))
        QVERIFY(writeFile(folder + QStringLiteral("/new.txt"), "x\ny\n"));

    TovSession* session = sessionIn(folder);
    // sessionIn waited only for the branch; the figures need an explicit refresh and a second
    // wait.
    m_manager->refreshGitDiff(session);
    m_manager->waitForGitRefreshes();
    QCOMPARE(figuresOf(session), Figures(std::make_pair(added, removed)));
}

void TestGitStatus::editingToolsRefreshFigures_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("refreshes");

    QTest::newRow("Edit") << "Edit" << true;
    QTest::newRow("Bash") << "Bash" << true;
    // Edit, Bash and NotebookEdit trigger a refresh, Read does not, and tool names are matched
    // case-sensitively.
    QTest::newRow("NotebookEdit") << "NotebookEdit" << true;
    QTest::newRow("Read") << "Read" << false;
    QTest::newRow("edit, lower case") << "edit" << false;
}

void TestGitStatus::editingToolsRefreshFigures()
{
    QFETCH(QString, tool);
    QFETCH(bool, refreshes);

    const QString folder = m_dir->filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(makeRepository(folder));
    // Six lines against the five committed make 1 added and 0 removed; without a refresh the
    // figures stay unknown.
    QVERIFY(writeFile(folder + QStringLiteral("/notes.txt"), "1\n2\n3\n4\n5\n6\n"));
    const TovSession* session = sessionIn(folder);
    m_manager->handleEvent(*HookEvent::decode(
        QStringLiteral(R"({"session_id":"s","hook_event_name":"PostToolUse","tool_name":"%1"})").arg(tool).toUtf8()));
    m_manager->waitForGitRefreshes();
    QCOMPARE(figuresOf(session), refreshes ? Figures(std::make_pair(qint64(1), qint64(0))) : Figures());
}

void TestGitStatus::refreshIsSkippedWhileThePreviousRuns()
{
    // The branch look-up answers "main" at once because FAKE_GIT_HANG_BRANCH is unset, while diffs
    // wait for the release file.
    useFakeSlowGit(std::chrono::milliseconds(10000), std::chrono::milliseconds(30000));
    TovSession* session = sessionIn(m_dir->path());
    QCOMPARE(session->gitBranch(), std::optional<QString>(QStringLiteral("main")));

    m_manager->refreshGitDiff(session);
    // The second refresh and the liveness pass both come while the first diff is still waiting,
    // and neither starts another diff for this folder.
    m_manager->refreshGitDiff(session);
    m_manager->checkLiveness();
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("release")), ""));
    m_manager->waitForGitRefreshes();
    QCOMPARE(fakeGitRuns(QStringLiteral("diff")), 1);
    // 7 and 0 come from the fake's reply " 1 file changed, 7 insertions(+)".
    QCOMPARE(figuresOf(session), Figures(std::make_pair(qint64(7), qint64(0))));

    // Once it has finished, the next refresh runs again.
    m_manager->refreshGitDiff(session);
    m_manager->waitForGitRefreshes();
    QCOMPARE(fakeGitRuns(QStringLiteral("diff")), 2);
}

void TestGitStatus::expiredDiffKeepsFiguresAndExpiredBranchStaysAbsent()
{
    // No release file exists in this test, so the fake diff waits until its 200 ms limit ends it.
    useFakeSlowGit(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
    TovSession* session = sessionIn(m_dir->path());
    // Figures set by hand beforehand show that an expired run leaves them unchanged.
    session->setGitLinesAdded(5);
    session->setGitLinesRemoved(2);

    m_manager->refreshGitDiff(session);
    m_manager->waitForGitRefreshes();
    QCOMPARE(fakeGitRuns(QStringLiteral("diff")), 1);
    QCOMPARE(figuresOf(session), Figures(std::make_pair(qint64(5), qint64(2))));
    m_manager->refreshGitDiff(session);   // the expired run no longer counts as running
    m_manager->waitForGitRefreshes();
    QCOMPARE(fakeGitRuns(QStringLiteral("diff")), 2);

    qputenv("FAKE_GIT_HANG_BRANCH", "1");
    // With the look-up held forever, the 200 ms limit ends it and the new session's branch stays
    // unknown.
    QCOMPARE(sessionIn(m_dir->path(), QStringLiteral("hanging"))->gitBranch(), std::nullopt);
}

// A git that answers only when the test lets it: the event that created the session has long been handled
// (with the branch still unknown), and the branch reaches the session and its stored row afterwards.
void TestGitStatus::slowBranchLookUpNeverHoldsTheEvent()
{
    // Limits of 60 seconds mean nothing expires while the test holds git back.
    useFakeSlowGit(std::chrono::milliseconds(60000), std::chrono::milliseconds(60000));
    qputenv("FAKE_GIT_HANG_BRANCH", "1");
    QSignalSpy changed(m_manager.get(), &SessionManager::sessionChanged);
    const QString body = QStringLiteral(R"({"session_id":"slow","hook_event_name":"UserPromptSubmit","cwd":"%1"})")
                             .arg(m_dir->path());
    // handleEvent returns while the branch look-up is still blocked, so the session exists with
    // its branch unknown.
    m_manager->handleEvent(*HookEvent::decode(body.toUtf8()));
    TovSession* session = m_manager->findSession(QStringLiteral("slow"));
    QVERIFY(session);
    QCOMPARE(session->gitBranch(), std::nullopt);
    QTRY_COMPARE(fakeGitRuns(QStringLiteral("rev-parse")), 1);
    // One sessionChanged so far, for the creation; the branch's arrival adds the second.
    QCOMPARE(changed.count(), 1);

    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("release")), ""));
    QTRY_COMPARE(session->gitBranch(), std::optional<QString>(QStringLiteral("main")));
    QCOMPARE(changed.count(), 2);
    // A second store opened on the same database file shows that the branch was also written to
    // the stored row.
    SessionStore stored(m_dir->filePath(QStringLiteral("tov.db")));
    stored.open();
    const auto rows = stored.loadAll();
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows.front()->gitBranch(), std::optional<QString>(QStringLiteral("main")));
}

// The liveness pass reads each folder once, however many sessions work in it, and a folder where no
// editing tool ran since its last look at most once a minute.
void TestGitStatus::idleFoldersAreReadOncePerPassAndOncePerMinute()
{
    // The manager reads time through the lambda below, so the test moves time by changing this
    // shared value.
    auto clock = std::make_shared<QDateTime>(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    auto store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("clocked.db")));
    m_manager = std::make_unique<SessionManager>(store, LiveProcessChecker::shared(), [clock] { return *clock; });
    m_manager->loadSessions();
    useFakeSlowGit(std::chrono::milliseconds(10000), std::chrono::milliseconds(10000));
    // The release file exists from the start, so every fake run answers at once and passes only
    // count runs.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("release")), ""));
    const QString first = m_dir->filePath(QStringLiteral("first"));
    const QString second = m_dir->filePath(QStringLiteral("second"));
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
    sessionIn(first, QStringLiteral("a"));
    // "first/" with a trailing slash is the same folder as "first", so the three sessions share
    // two folders.
    sessionIn(first + QStringLiteral("/"), QStringLiteral("b"));
    sessionIn(second, QStringLiteral("c"));

    // Moves the clock, runs one liveness pass, waits, and returns how many diff runs it started.
    const auto passAfter = [&](int seconds) {
        *clock = clock->addSecs(seconds);
        const int before = fakeGitRuns(QStringLiteral("diff"));
        m_manager->checkLiveness();
        m_manager->waitForGitRefreshes();
        return fakeGitRuns(QStringLiteral("diff")) - before;
    };
    QCOMPARE(passAfter(0), 2);     // each folder once
    QCOMPARE(passAfter(10), 0);    // nothing edited since
    m_manager->handleEvent(*HookEvent::decode(R"({"session_id":"a","hook_event_name":"PostToolUse","tool_name":"Edit"})"));
    m_manager->waitForGitRefreshes();
    // The edit at t=10 reads the first folder, and session b in that folder receives the same
    // figures as a.
    QCOMPARE(fakeGitRuns(QStringLiteral("diff")), 3);   // an edit reads its folder at once
    QCOMPARE(figuresOf(m_manager->findSession(QStringLiteral("b"))), Figures(std::make_pair(qint64(7), qint64(0))));
    QCOMPARE(passAfter(10), 0);
    // The clock now reads t=60: the second folder was last read at t=0, a full minute ago, while
    // the first was read by the edit at t=10; at t=70 its minute is up too.
    QCOMPARE(passAfter(40), 1);    // the second folder's minute is up
    QCOMPARE(passAfter(10), 1);    // and then the first's
}

// Sessions in folders that are gone, in folders without a repository and in repositories, kept alive
// through several passes of the registry's clock, and a branch look-up killed at its limit: every pipe
// and descriptor git was given comes back.
void TestGitStatus::descriptorsComeBackAfterManySessions()
{
    auto clock = std::make_shared<QDateTime>(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    auto store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("clocked.db")));
    m_manager = std::make_unique<SessionManager>(store, LiveProcessChecker::shared(), [clock] { return *clock; });
    m_manager->loadSessions();

    // 200 folders that are never created, plus plain and repository sessions spread over 10
    // folders of each kind: 600 sessions in all.
    constexpr int sessionsPerKind = 200;
    constexpr int foldersPerKind = 10;
    QStringList folders;
    for (int i = 0; i < sessionsPerKind; ++i)
        folders << m_dir->filePath(QStringLiteral("gone/%1").arg(i));
    for (int i = 0; i < sessionsPerKind; ++i) {
        const QString plain = m_dir->filePath(QStringLiteral("plain/%1").arg(i % foldersPerKind));
        const QString repository = m_dir->filePath(QStringLiteral("repository/%1").arg(i % foldersPerKind));
        // Only the first 10 iterations create folders; later ones reuse them through i % 10.
        if (i < foldersPerKind) {
            QVERIFY(QDir().mkpath(plain) && QDir().mkpath(repository));
            QVERIFY(makeRepository(repository));
            // Three lines against five committed give the 0 added and 2 removed checked below.
            QVERIFY(writeFile(repository + QStringLiteral("/notes.txt"), "1\n2\n3\n"));
        }
        folders << plain << repository;
    }
    // The store's files and the debug log open on first use and then stay open.
    sessionIn(m_dir->path(), QStringLiteral("first"));
    // Snapshot taken after the store and log are open, so only descriptors left behind by git runs
    // can differ.
    const QMap<int, QString> before = openDescriptors();

    const auto event = [](const QString& id, const QString& name, const QString& folder) {
        return *HookEvent::decode(QStringLiteral(R"({"session_id":"%1","hook_event_name":"%2","cwd":"%3"})")
                                      .arg(id, name, folder)
                                      .toUtf8());
    };
    // Ids follow the list's order: s0 to s199 are gone folders, then plain and repository sessions
    // alternate, so s200 is in plain/0 and s201 in repository/0.
    for (int i = 0; i < folders.size(); ++i)
        m_manager->handleEvent(event(QStringLiteral("s%1").arg(i), QStringLiteral("SessionStart"), folders.at(i)));
    m_manager->waitForGitRefreshes();
    for (int pass = 0; pass < 3; ++pass) {
        // Live sessions keep talking, and each pass comes a minute after the last.
        for (int i = 0; i < folders.size(); ++i)
            m_manager->handleEvent(event(QStringLiteral("s%1").arg(i), QStringLiteral("UserPromptSubmit"), folders.at(i)));
        *clock = clock->addSecs(61);
        m_manager->checkLiveness();
        m_manager->waitForGitRefreshes();
    }
    const TovSession* inRepository = m_manager->findSession(QStringLiteral("s%1").arg(sessionsPerKind + 1));
    QCOMPARE(inRepository->gitBranch(), std::optional<QString>(QStringLiteral("feature/login")));
    QCOMPARE(figuresOf(inRepository), Figures(std::make_pair(qint64(0), qint64(2))));
    const TovSession* inGoneFolder = m_manager->findSession(QStringLiteral("s0"));
    QVERIFY(inGoneFolder->isAlive());
    QCOMPARE(inGoneFolder->gitBranch(), std::nullopt);
    // A gone folder ends with the same figures as a folder with no repository.
    QCOMPARE(figuresOf(inGoneFolder), figuresOf(m_manager->findSession(QStringLiteral("s%1").arg(sessionsPerKind))));
    // On mismatch, descriptorsAddedSince lists the newcomers for the failure message.
    QVERIFY2(openDescriptors() == before, qPrintable(descriptorsAddedSince(before)));

    useFakeSlowGit(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
    qputenv("FAKE_GIT_HANG_BRANCH", "1");
    QCOMPARE(sessionIn(m_dir->path(), QStringLiteral("hanging"))->gitBranch(), std::nullopt);
    // The branch look-up ran exactly once before its limit ended it, and the check after it shows
    // that ending it left no descriptor open.
    QCOMPARE(fakeGitRuns(QStringLiteral("rev-parse")), 1);
    QVERIFY2(openDescriptors() == before, qPrintable(descriptorsAddedSince(before)));
}

QTEST_GUILESS_MAIN(TestGitStatus)
#include "tst_gitstatus.moc"
