/*
 * Tests the new-session picker in a popover built by PopoverFixture: the project list it builds
 * from fixture transcripts, its search filter, its empty states, and what follows a launch from a
 * project page. init makes a fresh fixture for each test row and cleanup drops it. m_view is a raw
 * pointer into the fixture's view, so it is nulled before the fixture goes. launchIn starts or
 * resumes a session from a hand-made project, leaving the chat on a placeholder. startSession then
 * sends a SessionStart hook event through the fixture, which is how a session reports. Each launch
 * test first sets Timing, the interval and number of checks the view makes for the launched
 * session, so the waits below fit inside or outside that window.
 */
#include "popoverfixture.h"
#include "control/agentlaunchwatch.h"
#include "views/popover/projectlistmodel.h"

// The new-session picker over a home whose ~/.claude/projects holds fixture transcripts, and a launch's
// road from the placeholder chat to the session it started: who takes over, and what the placeholder's
// Stop may end.
class TestNewSessionPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void projects_data();
    void projects();
    void emptyHome();
    void handOver_data();
    void handOver();
    void placeholderStop_data();
    void placeholderStop();
    void failedLaunchIsToldOnItsPage_data();
    void failedLaunchIsToldOnItsPage();

private:
    void openPicker();
    // Launches from the project page of `folder`: fresh, or resuming `resumeID`.
    void launchIn(const QString& folder, const QString& resumeID = {});
    TovSession* startSession(const QString& id, const QString& folder);

    // Owns the view, the fake home with its transcripts, and the launches and kills the view
    // records.
    std::unique_ptr<PopoverFixture> m_fixture;
    // Borrowed from m_fixture; valid only between init and cleanup.
    MenuBarView* m_view = nullptr;
};

void TestNewSessionPicker::init()
{
    m_fixture = std::make_unique<PopoverFixture>();
    m_view = m_fixture->view.get();
}

void TestNewSessionPicker::cleanup()
{
    // Nulled first so no pointer to the fixture's view outlives the reset below.
    m_view = nullptr;
    m_fixture.reset();
}

void TestNewSessionPicker::openPicker()
{
    // The picker is opened from the browser, which is why closing it in emptyHome lands on
    // "browser".
    m_view->openBrowser();
    m_view->openNewSessionPicker();
    QCOMPARE(m_view->screen(), QStringLiteral("picker"));
    // Waits until either projects or an empty state is filled, so callers find a settled picker in
    // both cases.
    QTRY_VERIFY(!m_view->recentProjects().isEmpty() || !m_view->pickerEmptyState().isEmpty());
}

void TestNewSessionPicker::launchIn(const QString& folder, const QString& resumeID)
{
    // The first field is the folder with each '/' turned into '-', so "/a/project" gives
    // "-a-project". The name is the last path section, "project". The two trailing fields stay
    // empty.
    const RecentProject project{QString(folder).replace(u'/', u'-'), folder, folder.section(u'/', -1), {}, {}};
    m_view->selectProject(project);
    // An empty resumeID means a fresh launch.
    if (resumeID.isEmpty())
        m_view->projectPage()->newSession();
    else
        m_view->projectPage()->resumeSession(resumeID);
    QCOMPARE(m_view->screen(), QStringLiteral("chat"));
    // Until a session takes over, the chat shows a placeholder whose id starts with "pending-".
    QVERIFY(m_view->chatSession()->id().startsWith(QStringLiteral("pending-")));
}

TovSession* TestNewSessionPicker::startSession(const QString& id, const QString& folder)
{
    // Returns the session the fixture made of the event. Callers QVERIFY that it is non-null.
    return m_fixture->send(
        QStringLiteral(R"({"session_id":"%1","cwd":"%2","hook_event_name":"SessionStart","source":"startup"})")
            .arg(id, folder));
}

void TestNewSessionPicker::projects_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("emptyState");

    // The ages given to addProject below, in minutes, set this order: webapp at 5, payments at 90,
    // notes at 2880. An empty last column means a list is shown rather than an empty state.
    QTest::newRow("every project, the latest used first") << "" << QStringList{"webapp", "payments", "notes"} << "";
    // The name match ignores case: "PAY" finds "payments".
    QTest::newRow("by name, any case") << "PAY" << QStringList{"payments"} << "";
    // "work/" is in no project's name, only in the path of work/payments.
    QTest::newRow("by path") << "work/" << QStringList{"payments"} << "";
    // "noMatch" differs from the "noProjects" that emptyHome expects: here projects exist but none
    // matches.
    QTest::newRow("no match") << "zz" << QStringList{} << "noMatch";
}

void TestNewSessionPicker::projects()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, names);
    QFETCH(QString, emptyState);

    // The second argument lists the transcript ids and the third the age in minutes: 60 * 24 * 2 =
    // 2880, two days.
    m_fixture->addProject(QStringLiteral("src/notes"), {QStringLiteral("n1")}, 60 * 24 * 2);
    m_fixture->addProject(QStringLiteral("src/webapp"), {QStringLiteral("w1"), QStringLiteral("w2")}, 5);
    m_fixture->addProject(QStringLiteral("work/payments"), {QStringLiteral("p1")}, 90);
    openPicker();
    // Waits for all three projects before filtering, so the filter never meets a half-filled list.
    QTRY_COMPARE(m_view->recentProjects().size(), 3);
    m_view->setProjectSearchText(filter);

    const ProjectListModel* shown = m_view->pickerProjects();
    QStringList shownNames;
    for (const RecentProject& project : shown->projects())
        shownNames.append(project.name);
    QCOMPARE(shownNames, names);
    QCOMPARE(m_view->pickerEmptyState(), emptyState);
    if (names.isEmpty())
        return;
    // Paths shortened by the home, ages from the one helper.
    const QModelIndex first = shown->index(0);
    // The fake home prefix is replaced by "~/". The first row is webapp when unfiltered, and
    // payments for each filter that matches anything.
    QCOMPARE(first.data(ProjectListModel::DisplayPathRole).toString(),
             QStringLiteral("~/") + (filter.isEmpty() ? QStringLiteral("src/webapp") : QStringLiteral("work/payments")));
    // AgeRole turns minutes into text: 5 reads "5m ago", and 90 reads "1h ago".
    QCOMPARE(first.data(ProjectListModel::AgeRole).toString(),
             filter.isEmpty() ? QStringLiteral("5m ago") : QStringLiteral("1h ago"));

    // Selecting by row opens that project's page and clears the search text, as the two checks
    // below show.
    m_view->selectProject(0);
    QCOMPARE(m_view->screen(), QStringLiteral("project"));
    QCOMPARE(m_view->selectedProject()->name, names.first());
    QCOMPARE(m_view->projectSearchText(), QString());
    // Closing the project goes to "main", not back to the picker.
    m_view->closeProject();
    QCOMPARE(m_view->screen(), QStringLiteral("main"));
}

void TestNewSessionPicker::emptyHome()
{
    // No addProject call, so the home has no transcripts at all.
    openPicker();
    QCOMPARE(m_view->pickerEmptyState(), QStringLiteral("noProjects"));
    m_view->closeNewSessionPicker();
    QCOMPARE(m_view->screen(), QStringLiteral("browser"));
}

void TestNewSessionPicker::handOver_data()
{
    QTest::addColumn<QString>("resumeID");     // empty: a fresh launch
    QTest::addColumn<QString>("alreadyThere"); // a session alive in the folder before the launch
    QTest::addColumn<QString>("reports");      // the session whose first hook event comes in
    QTest::addColumn<bool>("sameFolder");      // ... from the launch's folder
    QTest::addColumn<QString>("chat");         // what the chat shows then: an id, "placeholder"

    // A fresh launch is taken over by a session that first reports from its folder after the
    // launch. A resume is taken over only by the session it resumed.
    QTest::newRow("a new session in the folder takes over") << "" << "" << "new" << true << "new";
    QTest::newRow("a session in another folder does not") << "" << "" << "elsewhere" << false << "placeholder";
    // "before" reports again after the launch but was already alive in the folder, so the
    // placeholder stays.
    QTest::newRow("a session running there before does not")
        << "" << "before" << "before" << true << "placeholder";
    QTest::newRow("the resumed session takes over") << "past" << "" << "past" << true << "past";
    // A new session from the right folder still does not take over a resume of "past".
    QTest::newRow("a resume is not taken over by another session")
        << "past" << "" << "new" << true << "placeholder";
}

void TestNewSessionPicker::handOver()
{
    QFETCH(QString, resumeID);
    QFETCH(QString, alreadyThere);
    QFETCH(QString, reports);
    QFETCH(bool, sameFolder);
    QFETCH(QString, chat);

    MenuBarView::Timing timing;
    // The view checks every 20 ms up to 1000 times, a 20-second window. The 200 ms wait below
    // falls well inside it, so a placeholder that stays was passed over, not given up on.
    timing.launchCheck = std::chrono::milliseconds(20);
    timing.launchChecks = 1000;
    m_view->setTiming(timing);
    const QString folder = m_fixture->path(QStringLiteral("project"));
    if (!alreadyThere.isEmpty())
        QVERIFY(startSession(alreadyThere, folder));
    launchIn(folder, resumeID);
    TovSession* placeholder = m_view->chatSession();
    // Exactly one launch is recorded, and in the chosen folder.
    QCOMPARE(m_fixture->launches.size(), 1);
    QCOMPARE(m_fixture->launches.first().folder, folder);

    // The reporting session uses either the launch's folder or a sibling "other" folder.
    QVERIFY(startSession(reports, sameFolder ? folder : m_fixture->path(QStringLiteral("other"))));
    if (chat == QLatin1String("placeholder")) {
        // 200 ms gives about ten checks at 20 ms, enough for a wrong takeover to show.
        QTest::qWait(200);
        QCOMPARE(m_view->chatSession(), placeholder);
    } else {
        // The chat must end up on the session with the expected id.
        QTRY_COMPARE(m_view->chatSession(), m_fixture->sessions->findSession(chat));
    }
}

void TestNewSessionPicker::placeholderStop_data()
{
    QTest::addColumn<QString>("resumeID");
    QTest::addColumn<QStringList>("running");  // sessions reporting from the folder: "before" ran there already
    QTest::addColumn<QStringList>("ended");

    // "ended" lists, in order, the ids the fixture records as killed when Stop is pressed on the
    // placeholder.
    QTest::newRow("another session in the folder keeps running") << "" << QStringList{"before"} << QStringList{};
    QTest::newRow("nothing started yet: nothing ends") << "" << QStringList{} << QStringList{};
    QTest::newRow("the launched session ends, the other one runs on")
        << "" << QStringList{"before", "launched"} << QStringList{"launched"};
    // Resuming "before" and then stopping the placeholder ends "before" itself.
    QTest::newRow("a resume ends the session it resumed") << "before" << QStringList{"before"} << QStringList{"before"};
}

void TestNewSessionPicker::placeholderStop()
{
    QFETCH(QString, resumeID);
    QFETCH(QStringList, running);
    QFETCH(QStringList, ended);

    // No check for the launched session comes before the Stop.
    MenuBarView::Timing timing;
    // With a one-minute interval the chat is still the placeholder when Stop is pressed, so only
    // the placeholder's own rule decides what is killed.
    timing.launchCheck = std::chrono::minutes(1);
    m_view->setTiming(timing);
    const QString folder = m_fixture->path(QStringLiteral("project"));
    // "before" starts ahead of the launch, so it counts as running there before, not as the
    // launched session.
    if (running.contains(QStringLiteral("before")))
        QVERIFY(startSession(QStringLiteral("before"), folder));
    launchIn(folder, resumeID);
    // Every other id starts after the launch in the same folder; in the third row that is
    // "launched".
    for (const QString& id : running) {
        if (id != QLatin1String("before"))
            QVERIFY(startSession(id, folder));
    }
    // For a resume, the resumed session reports after the launch, even when it also ran before.
    if (!resumeID.isEmpty())
        QVERIFY(startSession(resumeID, folder));

    m_view->killChatSession(m_view->chatSession());
    // Compares the whole kill list, so an extra kill fails the row as surely as a missing one.
    QCOMPARE(m_fixture->kills, ended);
}

void TestNewSessionPicker::failedLaunchIsToldOnItsPage_data()
{
    QTest::addColumn<QString>("written");   // what the launch's shell wrote; "none": no terminal opened
    QTest::addColumn<bool>("reports");      // the session reports in the same moment
    QTest::addColumn<bool>("leaves");       // the user left the placeholder first
    QTest::addColumn<QString>("told");      // on the page; empty: nothing (the session's chat)

    // The text expected when the status file says the command ended with status 127.
    const QString notFound =
        QStringLiteral("Claude Code did not start: the terminal could not find the claude program (exit status 127).");
    QTest::newRow("no terminal opened") << "none" << false << false
                                        << "Claude Code was not started: no terminal program was found.";
    // The status file holds lines such as "started <pid>" and "ended <status>". An end before any
    // report is told on the page.
    QTest::newRow("the command ended at once") << "started 4242\nended 127\n" << false << false << notFound;
    // The 2 seconds match the timing set in the test: 100 checks at 20 ms each.
    QTest::newRow("the session never reported")
        << "started 4242\n" << false << false
        << "Claude Code runs in its terminal but has not reported to Tov in 2 seconds: it may be waiting for you "
           "there, or Tov's hook is not installed.";
    // The session reported, so exit status 0 is not a problem and the chat moves to the session.
    QTest::newRow("reported and ended at once: the session is shown") << "started 4242\nended 0\n" << true << false << "";
    // After closeChat, the problem is not shown at once but kept for the folder's page.
    QTest::newRow("left before: told on the folder's next page") << "started 4242\nended 127\n" << false << true
                                                                << notFound;
}

// A launch whose session does not report is told where it was launched from: the placeholder gives way
// to the project's page, which says why and offers Open in Terminal (where a terminal opened).
void TestNewSessionPicker::failedLaunchIsToldOnItsPage()
{
    QFETCH(QString, written);
    QFETCH(bool, reports);
    QFETCH(bool, leaves);
    QFETCH(QString, told);

    MenuBarView::Timing timing;
    timing.launchCheck = std::chrono::milliseconds(20);
    // 100 checks × 20 ms = 2000 ms, the window named in the "never reported" message.
    timing.launchChecks = 100;
    m_view->setTiming(timing);
    const QString folder = m_fixture->path(QStringLiteral("project"));
    const QString runtime = m_fixture->path(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    // As the terminal bridge does.
    QString statusFile;
    int opened = 0;
    // Replaces the real launcher and reports through the watch the view hands in, the way a
    // terminal bridge would.
    m_view->onLaunchClaude = [&](const QString&, const TerminalBridge::LaunchMode&, const AgentLaunchFlags&,
                                 std::shared_ptr<AgentLaunchWatch> watch) {
        if (written == QLatin1String("none")) {
            // The reason given here ends up inside the page's message: "no terminal program was
            // found".
            watch->setNotOpened(QStringLiteral("no terminal program was found"));
            return;
        }
        // Makes the status file in the runtime folder. The test writes to it below as the launched
        // shell would.
        statusFile = watch->makeStatusFile(runtime);
        // The terminal the page can reopen; each reopen bumps `opened`.
        watch->setOpenTerminal([&](std::optional<qint64>, std::optional<double>) { ++opened; });
    };

    const RecentProject project{QString(folder).replace(u'/', u'-'), folder, QStringLiteral("project"), {}, {}};
    m_view->selectProject(project);
    m_view->projectPage()->newSession();
    // Written after newSession, so the watch and its status file already exist.
    if (!statusFile.isEmpty()) {
        QFile file(statusFile);
        // Compares bytes against QChar count, which holds only because every row writes ASCII
        // text.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(written.toUtf8()) == written.size());
    }
    if (reports)
        QVERIFY(startSession(QStringLiteral("launched"), folder));
    if (leaves)
        m_view->closeChat();

    // No message expected: the reported session must take over the chat.
    if (told.isEmpty()) {
        QTRY_COMPARE(m_view->chatSession(), m_fixture->sessions->findSession(QStringLiteral("launched")));
        return;
    }
    if (leaves) {
        // Told the next time the folder's page opens, and only then.
        QVERIFY(QTest::qWaitFor([&] {
            m_view->selectProject(project);
            if (!m_view->projectPage()->launchProblem().isEmpty())
                return true;
            // Closed again when not yet told, so the next round opens the page anew.
            m_view->closeProject();
            return false;
        }, 30'000));
    } else {
        // Without closeChat, the placeholder itself gives way to the project page.
        QTRY_COMPARE_WITH_TIMEOUT(m_view->screen(), QStringLiteral("project"), 30'000);
    }
    ProjectDetailViewModel* page = m_view->projectPage();
    QCOMPARE(page->project().path, folder);
    QCOMPARE(page->launchProblem(), told);
    // Open in Terminal is offered only when a terminal opened.
    QCOMPARE(page->canOpenTerminal(), written != QLatin1String("none"));
    page->openInTerminal();
    // The page's openInTerminal reaches the callback set on the watch, once.
    QCOMPARE(opened, written != QLatin1String("none") ? 1 : 0);

    m_view->closeProject();
    m_view->selectProject(project);
    // The problem is told once: reopening the page shows it no more.
    QCOMPARE(m_view->projectPage()->launchProblem(), QString());
}

QTEST_MAIN(TestNewSessionPicker)
#include "tst_newsessionpicker.moc"
