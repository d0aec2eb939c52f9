/*
 * Tests ProjectDetailViewModel through a page built with recording actions. Each action callback
 * appends a Called entry, so a test can check which action ran, with which session id and launch
 * flags, or that none ran. The mode chooser is driven by toggle and pick steps and read back
 * through its flags, its selected mode and its list of modes. Past sessions come from transcripts
 * written by a PopoverFixture and read by loadRecentProjects. launchProblemText is checked as a
 * function of a launch state and a count of seconds.
 */
#include "views/chat/projectdetailviewmodel.h"
#include "views/popoverfixture.h"

// Registers the state type so it can be a QTest column and be fetched with QFETCH.
Q_DECLARE_METATYPE(AgentLaunchWatch::State)

// The project page's view model: the mode chooser, the flags each action receives, and the past sessions
// of a project read from a real ~/.claude/projects folder of fixture transcripts.
class TestProjectDetailViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modePicker_data();
    void modePicker();
    void flagsOfEachAction_data();
    void flagsOfEachAction();
    void pastSessions_data();
    void pastSessions();
    void onlyClaudeCodeIsOffered();
    void launchProblemText_data();
    void launchProblemText();
};

namespace {

// One recorded action call: sessionID is set only for resume, and flags are left default for
// close.
struct Called {
    QString action;
    QString sessionID;
    AgentLaunchFlags flags;
};

// The callbacks capture the caller's list by reference, so it must outlive the returned page and
// every call made on it. The project defaults to an empty RecentProject for tests that read no
// sessions.
std::unique_ptr<ProjectDetailViewModel> pageRecording(QList<Called>& calls, const RecentProject& project = {})
{
    ProjectDetailViewModel::Actions actions;
    actions.newSession = [&calls](const AgentLaunchFlags& flags) { calls.append({"new", {}, flags}); };
    actions.continueLatest = [&calls](const AgentLaunchFlags& flags) { calls.append({"continue", {}, flags}); };
    actions.resumeSession = [&calls](const QString& id, const AgentLaunchFlags& flags) {
        calls.append({"resume", id, flags});
    };
    actions.close = [&calls] { calls.append({"close", {}, {}}); };
    return std::make_unique<ProjectDetailViewModel>(project, std::move(actions));
}

// Joins the name of each mode marked selected, so one selected mode gives just its name and two
// would show a comma.
QString selectedModes(const ProjectDetailViewModel& page)
{
    QStringList selected;
    for (const QVariant& mode : page.permissionModes()) {
        if (mode.toMap().value(QStringLiteral("isSelected")).toBool())
            selected.append(mode.toMap().value(QStringLiteral("mode")).toString());
    }
    return selected.join(u',');
}

} // namespace

void TestProjectDetailViewModel::modePicker_data()
{
    QTest::addColumn<QStringList>("steps");     // "toggle", or a mode picked from the list
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("label");         // the chooser's header

    QTest::newRow("starts collapsed on ask") << QStringList{} << false << "askPermissions" << "Ask permissions";
    QTest::newRow("the header opens the list") << QStringList{"toggle"} << true << "askPermissions"
                                               << "Ask permissions";
    QTest::newRow("and closes it") << QStringList{"toggle", "toggle"} << false << "askPermissions"
                                   << "Ask permissions";
    QTest::newRow("picking a mode chooses it and collapses")
        << QStringList{"toggle", "planMode"} << false << "planMode" << "Plan mode";
    QTest::newRow("picking the chosen mode collapses too")
        << QStringList{"toggle", "askPermissions"} << false << "askPermissions" << "Ask permissions";
    QTest::newRow("the last pick holds") << QStringList{"toggle", "bypassPermissions", "toggle", "autoAcceptEdits"}
                                         << false << "autoAcceptEdits" << "Auto accept edits";
    // Picking a name that is not a mode leaves both the chosen mode and the open list as they
    // were.
    QTest::newRow("an unknown mode changes nothing") << QStringList{"toggle", "yolo"} << true << "askPermissions"
                                                     << "Ask permissions";
}

void TestProjectDetailViewModel::modePicker()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, expanded);
    QFETCH(QString, mode);
    QFETCH(QString, label);

    QList<Called> calls;
    const auto page = pageRecording(calls);
    for (const QString& step : steps) {
        if (step == QLatin1String("toggle"))
            page->toggleModePicker();
        else
            page->pickMode(step);
    }
    QCOMPARE(page->isModePickerExpanded(), expanded);
    // The chosen mode is checked four ways: the flags, the header's label, the list's marks, and
    // the list's fixed size of four.
    QCOMPARE(rawValue(page->flags().permissionMode), mode);
    QCOMPARE(page->selectedMode().value(QStringLiteral("label")).toString(), label);
    QCOMPARE(selectedModes(*page), mode);
    QCOMPARE(page->permissionModes().size(), 4);
    // Toggling and picking must never start, resume or close anything.
    QVERIFY(calls.isEmpty());
}

void TestProjectDetailViewModel::flagsOfEachAction_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("launchFlag");   // what the terminal launch adds to claude for the mode

    // Each mode's expected terminal flag. Bypassing permissions has its own flag, not a
    // permission-mode value.
    const QList<std::pair<QString, QString>> modes = {
        {"askPermissions", "--permission-mode default"},
        {"autoAcceptEdits", "--permission-mode acceptEdits"},
        {"planMode", "--permission-mode plan"},
        {"bypassPermissions", "--dangerously-skip-permissions"},
    };
    for (const auto& [mode, arguments] : modes) {
        // Each mode runs with both new and resume, making eight rows named like "planMode,
        // resume".
        for (const QString action : {"new", "resume"})
            QTest::addRow("%s, %s", qPrintable(mode), qPrintable(action)) << mode << action << arguments;
    }
}

void TestProjectDetailViewModel::flagsOfEachAction()
{
    QFETCH(QString, mode);
    QFETCH(QString, action);
    QFETCH(QString, launchFlag);

    QList<Called> calls;
    const auto page = pageRecording(calls);
    page->pickMode(mode);
    if (action == QLatin1String("new"))
        page->newSession();
    else
        page->resumeSession(QStringLiteral("abc"));

    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().action, action);
    // Only resume passes an id; a new session records an empty one.
    QCOMPARE(calls.first().sessionID, action == QLatin1String("resume") ? QStringLiteral("abc") : QString());
    QCOMPARE(rawValue(calls.first().flags.permissionMode), mode);
    // The flags the action received are also checked through TerminalBridge, to tie the chosen
    // mode to the flag the launch adds.
    QCOMPARE(TerminalBridge::permissionFlag(calls.first().flags.permissionMode), launchFlag);
}

void TestProjectDetailViewModel::pastSessions_data()
{
    QTest::addColumn<QStringList>("ids");         // newest first
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("ages");

    // With no ids the project points at a folder under the fixture's home that is never written,
    // and its list must be empty.
    QTest::newRow("no past sessions: empty list") << QStringList{} << "" << QStringList{} << QStringList{};
    QTest::newRow("newest first, the first prompt, the age")
        << QStringList{"b-newer", "a-older"} << "transcript-edit.jsonl"
        << QStringList{"Create hello.py that prints a greeting — and run it",
                       "Create hello.py that prints a greeting — and run it"}
        << QStringList{"5m ago", "6m ago"};
    // With no prompt in the transcript, the title is "Session" and the first eight characters of
    // the id.
    QTest::newRow("no prompt: the id") << QStringList{"0123456789abcdef"} << "hooks-edit.jsonl"
                                       << QStringList{"Session 01234567"} << QStringList{"5m ago"};
}

void TestProjectDetailViewModel::pastSessions()
{
    QFETCH(QStringList, ids);
    QFETCH(QString, fixture);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, ages);

    PopoverFixture popover;
    RecentProject project{QStringLiteral("-none"), popover.home() + QStringLiteral("/none"), QStringLiteral("none"),
                          {}, {}};
    if (!ids.isEmpty()) {
        popover.addProject(QStringLiteral("webapp"), ids, 5, fixture);
        const QList<RecentProject> projects = loadRecentProjects(MenuBarView::recentProjectLimit);
        // Exactly one project must be found, so the fixture's transcripts and loadRecentProjects
        // agree on where projects live.
        QCOMPARE(projects.size(), 1);
        project = projects.first();
    }
    QList<Called> calls;
    const auto page = pageRecording(calls, project);

    QStringList shownIDs, shownTitles, shownAges;
    // Each row is a map read by key; the three lists are compared whole, so order and count both
    // matter.
    for (const QVariant& row : page->pastSessions()) {
        shownIDs.append(row.toMap().value(QStringLiteral("id")).toString());
        shownTitles.append(row.toMap().value(QStringLiteral("title")).toString());
        shownAges.append(row.toMap().value(QStringLiteral("age")).toString());
    }
    QCOMPARE(shownIDs, ids);
    QCOMPARE(shownTitles, titles);
    QCOMPARE(shownAges, ages);
}

void TestProjectDetailViewModel::onlyClaudeCodeIsOffered()
{
    QList<Called> calls;
    const auto page = pageRecording(calls);
    // Choosing another tool is ignored: the page keeps its one tool, listed and marked as chosen.
    page->selectTool(QStringLiteral("codex"));
    QCOMPARE(page->selectedTool(), AgentTool::claudeCode);
    QCOMPARE(page->agentTools().size(), 1);
    const QVariantMap tool = page->agentTools().first().toMap();
    QCOMPARE(tool.value(QStringLiteral("label")).toString(), QStringLiteral("Claude Code"));
    QVERIFY(tool.value(QStringLiteral("isSelected")).toBool());
}

void TestProjectDetailViewModel::launchProblemText_data()
{
    using Stage = AgentLaunchWatch::Stage;
    QTest::addColumn<AgentLaunchWatch::State>("launch");
    QTest::addColumn<QString>("text");

    // A state that was never opened shows its own reason after a colon, ended with a full stop.
    QTest::newRow("not opened") << AgentLaunchWatch::State{Stage::notOpened, {}, "Warp runs, and Tov cannot give it a command to run", false}
                                << "Claude Code was not started: Warp runs, and Tov cannot give it a command to run.";
    // Exit statuses 127 and 126 get their own wording; any other status, 0 included, gets the
    // general text with the status in parentheses.
    QTest::newRow("not found") << AgentLaunchWatch::State{Stage::ended, 127, {}, true}
                               << "Claude Code did not start: the terminal could not find the claude program (exit status 127).";
    QTest::newRow("not runnable") << AgentLaunchWatch::State{Stage::ended, 126, {}, true}
                                  << "Claude Code did not start: the terminal could not run the claude program (exit status 126).";
    QTest::newRow("ended") << AgentLaunchWatch::State{Stage::ended, 1, {}, true}
                           << "Claude Code ended before its session reported to Tov (exit status 1).";
    QTest::newRow("ended well, unreported") << AgentLaunchWatch::State{Stage::ended, 0, {}, true}
                                            << "Claude Code ended before its session reported to Tov (exit status 0).";
    // The seconds passed to launchProblemText appear in the text as "30 seconds".
    QTest::newRow("runs, unreported")
        << AgentLaunchWatch::State{Stage::running, {}, {}, true}
        << "Claude Code runs in its terminal but has not reported to Tov in 30 seconds: it may be waiting for you "
           "there, or Tov's hook is not installed.";
    // The last field of the state decides between the two texts for a launch still opening.
    QTest::newRow("the terminal never ran it") << AgentLaunchWatch::State{Stage::opening, {}, {}, true}
                                               << "The terminal did not start Claude Code within 30 seconds.";
    QTest::newRow("no word from the terminal")
        << AgentLaunchWatch::State{Stage::opening, {}, {}, false}
        << "Claude Code has not reported to Tov in 30 seconds: it may be waiting for you in its terminal, or Tov's "
           "hook is not installed.";
}

void TestProjectDetailViewModel::launchProblemText()
{
    QFETCH(AgentLaunchWatch::State, launch);
    QFETCH(QString, text);
    QCOMPARE(ProjectDetailViewModel::launchProblemText(launch, 30), text);
}

QTEST_MAIN(TestProjectDetailViewModel)
#include "tst_projectdetailviewmodel.moc"
