/*
 * Tests the resume screen of MenuBarView through PopoverFixture, which makes git repositories,
 * stores past sessions and records launches. Most tests call openResume, then wait until
 * branchCheck has a value before reading branchPanel, because the check's result arrives after the
 * screen opens. Switch tests then compare the panel and the switch state with the branch the
 * repository is really on. switchFailureInWords calls BranchPanel::of with no view, isolating how
 * git's error text becomes a sentence and details. init gives every row a fresh fixture, and
 * cleanup clears the view pointer before the fixture that owns the view is destroyed.
 */
#include "popoverfixture.h"

#include <QFile>

// The resume screen over real git repositories in a temporary folder: how the past session's branch
// compares with its folder now, the switch back to it, and answers that come back for a session the
// screen no longer shows.
class TestResumeScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void branchPanel_data();
    void branchPanel();
    void switchBranch_data();
    void switchBranch();
    void switchFailureInWords_data();
    void switchFailureInWords();
    void staleAnswersAreDropped_data();
    void staleAnswersAreDropped();
    void actions_data();
    void actions();

private:
    // Stores a past session on `branch` in `folder` and opens its resume screen.
    void openResume(const QString& id, const QString& folder, const std::optional<QString>& branch);

    std::unique_ptr<PopoverFixture> m_fixture;
    // Non-owning; it points at the view held by m_fixture.
    MenuBarView* m_view = nullptr;
};

void TestResumeScreen::init()
{
    m_fixture = std::make_unique<PopoverFixture>();
    m_view = m_fixture->view.get();
}

void TestResumeScreen::cleanup()
{
    // The pointer is dropped first, so it never outlives the view the fixture owns.
    m_view = nullptr;
    m_fixture.reset();
}

void TestResumeScreen::openResume(const QString& id, const QString& folder, const std::optional<QString>& branch)
{
    m_fixture->storePast(id, folder, branch, {QStringLiteral("Pick up where we left off")});
    // A missing result records a failure and returns from this helper only; the calling test goes
    // on and fails at its own next check.
    const std::optional<SessionSearchResult> result = m_fixture->recentResult(id);
    QVERIFY(result);
    m_view->openBrowser();
    // Selecting the result from the browser must land on the resume screen.
    m_view->selectSearchResult(*result);
    QCOMPARE(m_view->screen(), QStringLiteral("resume"));
}

void TestResumeScreen::branchPanel_data()
{
    QTest::addColumn<QString>("repository");   // "clean", "dirty" (on main, with feature), "none"
    QTest::addColumn<QString>("current");      // the folder's branch
    QTest::addColumn<QString>("session");      // the session's branch; empty: none recorded
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("canSwitch");
    QTest::addColumn<QString>("switchLabel");

    // On the session's own branch there is nothing to switch to, so switchLabel is empty.
    QTest::newRow("same branch") << "clean" << "feature" << "feature" << "sameBranch" << "On branch <b>feature</b>"
                                 << false << "";
    QTest::newRow("another branch, clean tree: the switch")
        << "clean" << "main" << "feature" << "differentBranch"
        << "Session was on <b>feature</b>, currently on <b>main</b>" << true << "Switch to feature";
    // A dirty tree still fills switchLabel but sets canSwitch false, so the label alone does not
    // tell whether switching is allowed.
    QTest::newRow("another branch, uncommitted changes: the note")
        << "dirty" << "main" << "feature" << "differentBranch"
        << "Session was on <b>feature</b>, currently on <b>main</b>" << false << "Switch to feature";
    // makeRepository never creates gone, so the check reports the branch deleted.
    QTest::newRow("branch deleted") << "clean" << "main" << "gone" << "branchDeleted"
                                    << "Branch <b>gone</b> no longer exists (possibly merged). Currently on <b>main</b>."
                                    << false << "";
    // Outside a repository, and with no branch recorded, kind and message are both empty and no
    // switch is offered.
    QTest::newRow("not a repository: nothing") << "none" << "" << "feature" << "" << "" << false << "";
    QTest::newRow("no branch recorded: nothing") << "clean" << "main" << "" << "" << "" << false << "";
    // The branch name is HTML-escaped inside the panel's own bold tags: < and > become &lt; and
    // &gt;, and & becomes &amp;.
    QTest::newRow("a branch name with markup shows as text")
        << "clean" << "main" << "fix/<b>bold</b>&co" << "branchDeleted"
        << "Branch <b>fix/&lt;b&gt;bold&lt;/b&gt;&amp;co</b> no longer exists (possibly merged). Currently on <b>main</b>."
        << false << "";
}

void TestResumeScreen::branchPanel()
{
    QFETCH(QString, repository);
    QFETCH(QString, current);
    QFETCH(QString, session);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(bool, canSwitch);
    QFETCH(QString, switchLabel);

    const QString folder = m_fixture->path(QStringLiteral("repo"));
    // For none the folder is a plain directory. Otherwise current is checked out and the other of
    // main and feature is also created, so the session's branch exists whenever it differs, except
    // gone.
    if (repository == QLatin1String("none"))
        QVERIFY(QDir().mkpath(folder));
    else
        QVERIFY(PopoverFixture::makeRepository(folder, current, current == QLatin1String("main") ? QStringList{"feature"} : QStringList{"main"}));
    if (repository == QLatin1String("dirty")) {
        // An empty untracked notes.txt is all that makes the dirty rows count as having
        // uncommitted changes.
        QFile file(folder + QStringLiteral("/notes.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    openResume(QStringLiteral("past"), folder, session.isEmpty() ? std::nullopt : std::optional<QString>(session));
    // The panel is read only after the check has produced a result.
    QTRY_VERIFY(m_view->branchCheck().has_value());

    const BranchPanel panel = m_view->branchPanel();
    QCOMPARE(panel.kind, kind);
    QCOMPARE(panel.message, message);
    QCOMPARE(panel.canSwitch, canSwitch);
    QCOMPARE(panel.switchLabel, switchLabel);
    // No row starts a switch, so isSwitching is false and the error is empty in every case.
    QVERIFY(!panel.isSwitching);
    QCOMPARE(panel.error, QString());
}

void TestResumeScreen::switchBranch_data()
{
    QTest::addColumn<QString>("obstacle");     // what stands in the switch's way
    QTest::addColumn<QString>("branchAfter");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("failed");

    QTest::newRow("clean tree: the branch really changes") << "" << "feature" << "sameBranch" << false;
    // A dirty tree is refused before any git command runs, so isSwitchingBranch never becomes true
    // and no error is recorded.
    QTest::newRow("uncommitted changes: refused, nothing runs") << "dirty" << "main" << "differentBranch" << false;
    // The index lock makes git itself fail after the switch has started, leaving the tree on main.
    QTest::newRow("git fails: its message, the branch stays") << "lock" << "main" << "differentBranch" << true;
}

void TestResumeScreen::switchBranch()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, branchAfter);
    QFETCH(QString, kind);
    QFETCH(bool, failed);

    const QString folder = m_fixture->path(QStringLiteral("repo"));
    // Every row starts on main with feature present, and the session is recorded on feature.
    QVERIFY(PopoverFixture::makeRepository(folder, QStringLiteral("main"), {QStringLiteral("feature")}));
    if (obstacle == QLatin1String("dirty")) {
        QFile file(folder + QStringLiteral("/notes.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    openResume(QStringLiteral("past"), folder, QStringLiteral("feature"));
    QTRY_VERIFY(m_view->branchCheck().has_value());
    // The lock is created only after the branch check has its result, so only the switch runs into
    // it.
    if (obstacle == QLatin1String("lock")) {
        // Another git command holds the index.
        QFile lock(folder + QStringLiteral("/.git/index.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
    }

    m_view->startBranchSwitch();
    // The switch is in progress right after the call, except when it is refused for a dirty tree.
    // The panel's isSwitching mirrors that flag.
    QCOMPARE(m_view->isSwitchingBranch(), obstacle != QLatin1String("dirty"));
    QCOMPARE(m_view->branchPanel().isSwitching, m_view->isSwitchingBranch());
    // Waits for the git run to end, whatever its outcome.
    QTRY_VERIFY(!m_view->isSwitchingBranch());

    // Read from the repository, not the view: feature only after a real checkout.
    QCOMPARE(PopoverFixture::currentBranch(folder), branchAfter);
    // After a successful switch the panel reports sameBranch; after a refusal or a failure it
    // still reports differentBranch.
    QCOMPARE(m_view->branchPanel().kind, kind);
    QCOMPARE(m_view->switchError().has_value(), failed);
    if (failed) {
        // What went wrong in one sentence; git's words behind it, the lines it broke to fit a terminal
        // joined into paragraphs.
        const BranchPanel panel = m_view->branchPanel();
        QCOMPARE(panel.error, QStringLiteral("Could not switch to feature: another git process is using this repository."));
        QVERIFY2(panel.errorDetails.startsWith(QStringLiteral("fatal: Unable to create '")), qPrintable(panel.errorDetails));
        QVERIFY2(panel.errorDetails.contains(QStringLiteral("e.g. an editor opened by 'git commit'.")),
                 qPrintable(panel.errorDetails));
        // Every piece between blank lines must be non-empty and hold no newline. A wrapped line
        // left unjoined, or a doubled blank line, fails here.
        for (const QString& paragraph : panel.errorDetails.split(QStringLiteral("\n\n")))
            QVERIFY2(!paragraph.isEmpty() && !paragraph.contains(u'\n'), qPrintable(panel.errorDetails));
    }
    else if (kind == QLatin1String("sameBranch"))
        QCOMPARE(m_view->branchPanel().message, QStringLiteral("On branch <b>feature</b>"));
}

void TestResumeScreen::switchFailureInWords_data()
{
    QTest::addColumn<QString>("git");        // what git said
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("details");    // empty: none shown

    // Tabs before the file names become four spaces and the file list keeps its line breaks, while
    // the trailing Aborting line joins the sentence before it.
    QTest::newRow("changes in the way")
        << "error: Your local changes to the following files would be overwritten by checkout:\n\tnotes.txt\n"
           "\tsrc/app.py\nPlease commit your changes or stash them before you switch branches.\nAborting\n"
        << "Could not switch to fix/login: it would overwrite uncommitted changes."
        << "error: Your local changes to the following files would be overwritten by checkout:\n    notes.txt\n"
           "    src/app.py\nPlease commit your changes or stash them before you switch branches. Aborting";
    // git's single line passes into the details unchanged.
    QTest::newRow("a branch git does not know")
        << "error: pathspec 'fix/login' did not match any file(s) known to git"
        << "Could not switch to fix/login: git no longer knows that branch."
        << "error: pathspec 'fix/login' did not match any file(s) known to git";
    // The hint: prefixes are dropped and the lines join the fatal line with spaces. A bare hint:
    // line becomes the blank line before another. An unrecognised message gets the generic
    // sentence.
    QTest::newRow("hints joined, blank lines part paragraphs")
        << "fatal: something new\nhint: first half of a hint\nhint: and its second half\nhint:\nhint: another\n"
        << "Git could not switch to fix/login."
        << "fatal: something new first half of a hint and its second half\n\nanother";
    // Text with no git prefix becomes the sentence itself, with a full stop added, and there are
    // no details.
    QTest::newRow("git said nothing") << "Failed to switch branch" << "Failed to switch branch." << "";
}

// A failed switch in one plain sentence, with git's own words, reflowed, behind it.
void TestResumeScreen::switchFailureInWords()
{
    QFETCH(QString, git);
    QFETCH(QString, sentence);
    QFETCH(QString, details);
    // The panel is built straight from a differentBranch result from main to fix/login, with git's
    // text as the error, so only the wording is under test.
    const BranchPanel panel = BranchPanel::of(BranchCheckResult::differentBranch(QStringLiteral("main"),
                                                                                 QStringLiteral("fix/login"), true),
                                              true, false, git);
    QCOMPARE(panel.error, sentence);
    QCOMPARE(panel.errorDetails, details);
}

void TestResumeScreen::staleAnswersAreDropped_data()
{
    QTest::addColumn<bool>("switching");   // the answer on its way: a switch's, else a check's

    QTest::newRow("a branch check") << false;
    QTest::newRow("a branch switch") << true;
}

// The user goes Back while git runs and opens another past session: the first session's answer must not
// show on the second one's screen.
void TestResumeScreen::staleAnswersAreDropped()
{
    QFETCH(bool, switching);

    const QString first = m_fixture->path(QStringLiteral("first"));
    const QString second = m_fixture->path(QStringLiteral("second"));
    QVERIFY(PopoverFixture::makeRepository(first, QStringLiteral("main"), {QStringLiteral("feature")}));
    // The second repository has only main, so its right answer is sameBranch; a stale
    // differentBranch from the first would contradict it.
    QVERIFY(PopoverFixture::makeRepository(second, QStringLiteral("main")));
    openResume(QStringLiteral("first"), first, QStringLiteral("feature"));
    // The switch row waits for the first check and leaves the switch running when Back is pressed.
    if (switching) {
        QTRY_VERIFY(m_view->branchCheck().has_value());
        m_view->startBranchSwitch();
        QVERIFY(m_view->isSwitchingBranch());
    }
    m_view->closeResumeScreen();
    openResume(QStringLiteral("second"), second, QStringLiteral("main"));
    // The first folder's switch still completes in git; only its answer must not reach the view.
    if (switching)
        QTRY_COMPARE(PopoverFixture::currentBranch(first), QStringLiteral("feature"));

    QTRY_COMPARE(m_view->branchPanel().kind, QStringLiteral("sameBranch"));
    // The pause gives any late answer from the first session time to arrive and overwrite the
    // panel before the final checks.
    QTest::qWait(300);
    // The screen must still hold the second session, with its own message and no switching flag or
    // error from the first.
    QCOMPARE(m_view->preLaunchSession()->session->id(), QStringLiteral("second"));
    QCOMPARE(m_view->branchPanel().message, QStringLiteral("On branch <b>main</b>"));
    QVERIFY(!m_view->isSwitchingBranch());
    QVERIFY(!m_view->switchError());
}

void TestResumeScreen::actions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<int>("launches");

    QTest::newRow("Resume This Session launches it resumed") << "resume" << "chat" << 1;
    QTest::newRow("New Session opens its project's page") << "fresh" << "project" << 0;
    QTest::newRow("Back returns to the browser") << "back" << "browser" << 0;
}

void TestResumeScreen::actions()
{
    QFETCH(QString, action);
    QFETCH(QString, screen);
    QFETCH(int, launches);

    const QString folder = m_fixture->path(QStringLiteral("webapp"));
    QVERIFY(QDir().mkpath(folder));
    // No branch is recorded, so these rows are not about the branch panel.
    openResume(QStringLiteral("past-id"), folder, std::nullopt);
    if (action == QLatin1String("resume"))
        m_view->resumePastSession();
    else if (action == QLatin1String("fresh"))
        m_view->startFreshFromResume();
    else
        m_view->closeResumeScreen();

    QCOMPARE(m_view->screen(), screen);
    // Every action leaves the resume screen and clears the pre-launch session.
    QVERIFY(!m_view->preLaunchSession());
    QCOMPARE(m_fixture->launches.size(), launches);
    if (launches) {
        const Launch& launch = m_fixture->launches.first();
        QCOMPARE(launch.folder, folder);
        QCOMPARE(launch.kind, TerminalBridge::LaunchMode::Kind::resume);
        QCOMPARE(launch.sessionID, QStringLiteral("past-id"));
        // The chat screen shows a session whose id starts with pending-, not the past session's
        // id.
        QVERIFY(m_view->chatSession()->id().startsWith(QStringLiteral("pending-")));
    }
    if (screen == QLatin1String("project")) {
        QCOMPARE(m_view->selectedProject()->path, folder);
        // The page is titled by the folder's last path component, webapp.
        QCOMPARE(m_view->projectPage()->title(), QStringLiteral("webapp"));
    }
}

QTEST_MAIN(TestResumeScreen)
#include "tst_resumescreen.moc"
