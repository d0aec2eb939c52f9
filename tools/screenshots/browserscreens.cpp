// The popover's screens beyond its main list: the session browser (recent sessions, a search with results,
// a search without), the resume screen in each branch case over real git repositories, the new-session
// picker over a home of fixture transcripts, and the project page with its mode chooser closed and open, and
// back from a launch that failed.

#include "screenregistry.h"

#include "platform/processchecker.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/chat/projectdetailviewmodel.h"
#include "views/popover/menubarview.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickItem>

#include <algorithm>

namespace {

// Runs the event loop until the condition holds, at most `limit` ms: the popover reads the store, the
// transcript folders and git off the main thread.
bool settle(const std::function<bool()>& done, int limit = 5000)
{
    // The condition is asked once more after the loop, so a result arriving on the last pass still
    // counts; no caller here checks the value, so a screen is captured as things stand whether or
    // not the limit ran out.
    QElapsedTimer timer;
    timer.start();
    // Each pass lets queued events, including results posted back from other threads, reach their
    // receivers for up to 10 ms before the condition is asked again.
    while (!done() && timer.elapsed() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// One fixture session: folder is a name under the screen's temporary folder, an empty branch
// stands for a session with no branch recorded, the last prompt becomes the record's latest
// prompt, and minutesAgo sets its end time back from now.
struct PastSession {
    QString id;
    QString folder;              // under the screen's folder
    std::optional<QString> branch;
    QStringList prompts;
    // Zero means it ended just now; the start time is always put half an hour before the end.
    qint64 minutesAgo = 0;
};

// The sessions people come back to, each ended and indexed.
QList<PastSession> pastSessions()
{
    // The order of this list matters below: the resume screens take the first recent result as the
    // webapp session and the no-branch screen takes the third as the tov session, and the ages,
    // 12, 95, 1560 and 4320 minutes, run from newest to oldest in list order.
    return {
        {QStringLiteral("7f3c2a91-0b6e-4d7a-9f21-5c8e1d2b4a60"), QStringLiteral("webapp"),
         QStringLiteral("fix/login-redirect"),
         {QStringLiteral("Fix the login redirect: after signing in, users land on /404 instead of the page they "
                         "came from"),
          QStringLiteral("Add a test for the redirect in tests/auth/login.test.ts")},
         12},
        {QStringLiteral("2b9e4f10-77aa-4c31-8d5e-a1f0c3e9d742"), QStringLiteral("payments-service"),
         QStringLiteral("main"),
         {QStringLiteral("<command-name>/clear</command-name>"),
          QStringLiteral("Why does the webhook handler retry forever when Stripe returns 409?")},
         95},
        {QStringLiteral("c41d8e2f-3a5b-4e6c-b7d8-9e0f1a2b3c4d"), QStringLiteral("tov"), std::nullopt,
         {QStringLiteral("Refactor the session store so that saves are batched in one transaction")},
         60 * 26},
        {QStringLiteral("e5f6a7b8-c9d0-4e1f-a2b3-c4d5e6f7a8b9"), QStringLiteral("notes"),
         QStringLiteral("feature/sort-by-date"),
         {QStringLiteral("Sort the notes by date\nand rebuild the search index\n\nkeep the old order as an option")},
         60 * 24 * 3},
    };
}

// A registry over a store in the screen's folder holding the past sessions, and the popover over it.
MenuBarView* popoverWithPastSessions(ScreenContext& context)
{
    // The database sits in the screen's temporary folder, so each screen starts from a store of
    // its own.
    auto store = std::make_shared<SessionStore>(context.temporaryPath() + QStringLiteral("/tov.db"));
    // Kept by the context, so the manager stays alive while the view, which takes it by reference,
    // is in use.
    auto* sessions = context.keep(std::make_unique<SessionManager>(store, LiveProcessChecker::shared()));
    // Loaded while the store is still empty; the saved sessions reach the popover later, through
    // the store.
    sessions->loadSessions();
    // One clock reading for every session, so their ages differ by exactly their minutesAgo.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const PastSession& past : pastSessions()) {
        const QString folder = context.temporaryPath() + u'/' + past.folder;
        // The working folder must exist: the resume screens later run git in the webapp folder as
        // the working directory.
        QDir().mkpath(folder);
        // Each record is ended and not alive; for the webapp session at 12 minutes, it ended and
        // was last updated 720 s before now and started 2520 s before now.
        const TovSession session(TovSessionRecord{
            .id = past.id,
            .state = SessionState::ready,
            .lastUpdated = now.addSecs(-60 * past.minutesAgo),
            .startedAt = now.addSecs(-60 * past.minutesAgo - 1800),
            .endedAt = now.addSecs(-60 * past.minutesAgo),
            .isAlive = false,
            .projectName = past.folder,
            .cwd = folder,
            .lastPrompt = past.prompts.last(),
            .gitBranch = past.branch});
        // Saved before its search entry, which uses the same id.
        store->save(session);
        // Every prompt, joined by newlines, goes into the index, not only the last one kept in the
        // record; the joined prompts are passed twice along with a fixed string of tool names.
        store->updateSearchIndex(past.id, past.prompts.join(u'\n'), QStringLiteral("Read Edit Bash"),
                                 past.prompts.join(u'\n'));
    }
    // No parent is given; the context keeps the view alive.
    auto* view = context.keep(std::make_unique<MenuBarView>(*sessions, nullptr));
    // A zero duration as the view's timing, so a screen is not taken partway through a wait.
    view->setTiming({std::chrono::milliseconds(0)});
    return view;
}

// The browser with the query typed (none: the recent sessions), its results in, and the keyboard on the
// first result.
QObject* browser(ScreenContext& context, const QString& query, bool findsSome)
{
    // Each screen builds a new popover over new sessions, so no screen sees another's state.
    MenuBarView* view = popoverWithPastSessions(context);
    view->openBrowser();
    // Waits until every past session is listed as recent; the count comes from the fixture list
    // itself, so adding a session keeps the wait right.
    settle([view] { return view->recentSessionResults().size() == pastSessions().size(); });
    // An empty query leaves the recent sessions as the list shown.
    if (!query.isEmpty()) {
        view->setBrowserSearchText(query);
        // A search that finds nothing leaves nothing to wait for: it is given a moment.
        settle([view] { return !view->searchResults().isEmpty(); }, findsSome ? 5000 : 300);
        // Taken only after the wait, so the steps go over the search results and not over a list
        // still being replaced; in the no-match case there is nothing to step over.
        view->moveBrowserSelectionDown();
        view->moveBrowserSelectionDown();
    }
    // The view is handed to the QML as its viewModel property, and the loaded root is what each
    // registrar's function returns.
    return context.load(QStringLiteral("MenuBarView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(view)}});
}

// Each registrar pairs a group and a name with a 380 by 440 size, a false flag that is the same
// for every screen in this file, and a function that builds the screen.
const ScreenRegistrar browserRecent{{QStringLiteral("browser"), QStringLiteral("recent"), QSize(380, 440), false,
                                     [](ScreenContext& context) { return browser(context, {}, true); }}};
const ScreenRegistrar browserResults{{QStringLiteral("browser"), QStringLiteral("results"), QSize(380, 440), false,
                                      [](ScreenContext& context) { return browser(context, QStringLiteral("the"), true); }}};
const ScreenRegistrar browserNoMatch{{QStringLiteral("browser"), QStringLiteral("no-match"), QSize(380, 440), false,
                                      [](ScreenContext& context) { return browser(context, QStringLiteral("kubernetes"), false); }}};

// The recent sessions with the keyboard on the second, as Tab and Down leave it.
const ScreenRegistrar browserKeyboard{{QStringLiteral("browser"), QStringLiteral("keyboard-result"), QSize(380, 440), false,
                                       [](ScreenContext& context) {
                                           return withKeyboardOn(browser(context, {}, true), [](QQuickItem* root) {
                                               // Rows are found by the object name of the first
                                               // shown one and collected from its parent, keeping
                                               // only visible siblings with that name.
                                               QQuickItem* first = shownItem(root, QStringLiteral("searchResultRow"));
                                               QList<QQuickItem*> rows;
                                               // With no row shown the loop runs over an empty list
                                               // and the null first item is returned.
                                               for (QQuickItem* row : first ? first->parentItem()->childItems()
                                                                            : QList<QQuickItem*>()) {
                                                   if (row->objectName() == first->objectName() && row->isVisible())
                                                       rows.append(row);
                                               }
                                               // Child order need not follow the layout, so rows
                                               // are sorted by their y position, top first.
                                               std::ranges::sort(rows, {}, &QQuickItem::y);
                                               // The second row on screen, or the first when only
                                               // one is shown.
                                               return rows.size() > 1 ? rows[1] : first;
                                           });
                                       }}};

// Runs git in the folder with a user name and email given on the command line, so commits work
// where no git identity is set.
bool git(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Tov"), QStringLiteral("-c"),
                              QStringLiteral("user.email=tov@example.invalid")}
                      + arguments);
    // A process that fails to start, runs past 20000 ms or exits non-zero all give false.
    return process.waitForFinished(20000) && process.exitCode() == 0;
}

// A repository on `current` that also has the branch "fix/login-redirect".
void makeRepository(const QString& folder, const QString& current, bool dirty)
{
    // -b names the first branch, so the repository is on current whatever the machine's default
    // branch is.
    git(folder, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), current});
    // An empty commit gives the branch a commit to point at; on an unborn branch the git branch
    // call below would fail.
    git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
                 QStringLiteral("start")});
    // When current is already fix/login-redirect the branch exists, so it is added only beside
    // another branch.
    if (current != QLatin1String("fix/login-redirect"))
        git(folder, {QStringLiteral("branch"), QStringLiteral("fix/login-redirect")});
    // An untracked file leaves the work tree with changes not committed.
    if (dirty) {
        QFile file(folder + QStringLiteral("/notes.txt"));
        if (file.open(QIODevice::WriteOnly))
            file.write("not committed\n");
    }
}

// How the webapp folder is set up: on the session's branch, on main with the branch present, the
// same with an untracked file, a repository lacking the branch, no repository, or on main where
// the checkout is made to fail.
enum class Repository { sameBranch, otherBranch, otherBranchDirty, branchDeleted, none, switchFails };

// The resume screen of the webapp session ("fix/login-redirect") over its folder as the state has it.
QObject* resume(ScreenContext& context, Repository repository)
{
    MenuBarView* view = popoverWithPastSessions(context);
    const QString folder = context.temporaryPath() + QStringLiteral("/webapp");
    switch (repository) {
    case Repository::sameBranch: makeRepository(folder, QStringLiteral("fix/login-redirect"), false); break;
    case Repository::otherBranch: makeRepository(folder, QStringLiteral("main"), false); break;
    case Repository::otherBranchDirty: makeRepository(folder, QStringLiteral("main"), true); break;
    // Only init and no commit: the repository is on main and has no fix/login-redirect branch.
    case Repository::branchDeleted:
        git(folder, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        break;
    // Set up as otherBranch; the failure comes from a lock file added after the branch check.
    case Repository::switchFails:
        makeRepository(folder, QStringLiteral("main"), false);
        break;
    // The folder stays a plain directory, made when the sessions were saved.
    case Repository::none: break;
    }
    view->openBrowser();
    // Any recent result is enough; the first is taken as the webapp session, the newest fixture at
    // 12 minutes.
    settle([view] { return !view->recentSessionResults().isEmpty(); });
    const SessionSearchResult webapp = view->recentSessionResults().first();
    view->selectSearchResult(webapp);
    // The branch check of the selected session's folder is read off the main thread, so the screen
    // waits for it before loading.
    settle([view] { return view->branchCheck().has_value(); });
    if (repository == Repository::switchFails) {
        // Another git command holds the index: the checkout fails with git's own message.
        QFile lock(folder + QStringLiteral("/.git/index.lock"));
        // An empty lock file is enough; it is closed at once and left in place for the switch
        // below to meet.
        if (lock.open(QIODevice::WriteOnly))
            lock.close();
        view->startBranchSwitch();
        // Waits for the switch to end, failed, so the screen shows its error and not its progress.
        settle([view] { return !view->isSwitchingBranch(); });
    }
    return context.load(QStringLiteral("MenuBarView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(view)}});
}

const ScreenRegistrar resumeSame{{QStringLiteral("resume"), QStringLiteral("same-branch"), QSize(380, 440), false,
                                  [](ScreenContext& context) { return resume(context, Repository::sameBranch); }}};
const ScreenRegistrar resumeMismatch{{QStringLiteral("resume"), QStringLiteral("different-branch"), QSize(380, 440),
                                      false,
                                      [](ScreenContext& context) { return resume(context, Repository::otherBranch); }}};
const ScreenRegistrar resumeDirty{{QStringLiteral("resume"), QStringLiteral("different-branch-uncommitted"),
                                   QSize(380, 440), false, [](ScreenContext& context) {
                                       return resume(context, Repository::otherBranchDirty);
                                   }}};
const ScreenRegistrar resumeSwitchFailed{{QStringLiteral("resume"), QStringLiteral("switch-failed"), QSize(380, 440),
                                          false,
                                          [](ScreenContext& context) { return resume(context, Repository::switchFails); }}};
// Git's whole message, opened under its first line.
const ScreenRegistrar resumeSwitchFailedDetails{
    {QStringLiteral("resume"), QStringLiteral("switch-failed-details"), QSize(380, 440), false, [](ScreenContext& context) {
         // A null screen is passed through as it is, and no details are looked for.
         QObject* view = resume(context, Repository::switchFails);
         // Found by object name anywhere under the root and opened through its opened property
         // before the screen is taken.
         if (QObject* details = view ? view->findChild<QObject*>(QStringLiteral("switchErrorDetails")) : nullptr)
             details->setProperty("opened", true);
         return view;
     }}};
const ScreenRegistrar resumeDeleted{{QStringLiteral("resume"), QStringLiteral("branch-deleted"), QSize(380, 440), false,
                                     [](ScreenContext& context) { return resume(context, Repository::branchDeleted); }}};
const ScreenRegistrar resumeNotGit{{QStringLiteral("resume"), QStringLiteral("not-a-repository"), QSize(380, 440),
                                    false, [](ScreenContext& context) { return resume(context, Repository::none); }}};

// The tov session has no branch recorded.
const ScreenRegistrar resumeNoBranch{{QStringLiteral("resume"), QStringLiteral("no-branch"), QSize(380, 440), false,
                                      [](ScreenContext& context) {
                                          MenuBarView* view = popoverWithPastSessions(context);
                                          view->openBrowser();
                                          // More than two results are waited for so that at(2)
                                          // exists: the third, after webapp at 12 minutes and
                                          // payments-service at 95, is the tov session at 26
                                          // hours.
                                          settle([view] { return view->recentSessionResults().size() > 2; });
                                          view->selectSearchResult(view->recentSessionResults().at(2));
                                          return context.load(QStringLiteral("MenuBarView.qml"),
                                                              {{QStringLiteral("viewModel"), QVariant::fromValue(view)}});
                                      }}};

// A home whose ~/.claude/projects holds transcripts of three projects, the fixture transcript in each.
QString homeWithProjects(ScreenContext& context)
{
    // The home is made inside the screen's temporary folder, so the HOME swap in picker points at
    // fixtures and not at a real home.
    const QString home = context.temporaryPath() + QStringLiteral("/home");
    QFile fixture(QStringLiteral(TOV_SOURCE_DIR "/tests/fixtures/claude-code-2.1.346/transcript-edit.jsonl"));
    // A fixture that cannot be opened gives empty transcripts; the files are still written, empty.
    const QByteArray transcript = fixture.open(QIODevice::ReadOnly) ? fixture.readAll() : QByteArray();
    const QStringList projects = {QStringLiteral("projects/webapp"), QStringLiteral("projects/payments-service"),
                                  QStringLiteral("src/a-project-with-a-rather-long-name/services/notifications")};
    const QDateTime now = QDateTime::currentDateTime();
    for (int index = 0; index < projects.size(); ++index) {
        const QString path = home + u'/' + projects[index];
        QDir().mkpath(path);
        // The transcript folder is named by the project's absolute path with each slash turned
        // into a hyphen, so <home>/projects/webapp gives a name ending in -projects-webapp.
        const QString folder = home + QStringLiteral("/.claude/projects/") + QString(path).replace(u'/', u'-');
        QDir().mkpath(folder);
        for (int session = 0; session < 3; ++session) {
            // Three files per project, named as 0-session-0.jsonl through 2-session-2.jsonl.
            QFile file(folder + QStringLiteral("/%1-session-%2.jsonl").arg(index).arg(session));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(transcript);
                // Ages step by an hour per session and twenty hours per project, plus five
                // minutes: project 1, session 2 is 3600 * (20 + 2) + 300 = 79500 s old, so the
                // first project's files are the newest.
                file.setFileTime(now.addSecs(-3600 * (index * 20 + session) - 300), QFileDevice::FileModificationTime);
            }
        }
    }
    return home;
}

QObject* picker(ScreenContext& context, bool withProjects, const QString& filter)
{
    MenuBarView* view = popoverWithPastSessions(context);
    // HOME is saved and swapped only around opening the picker, then put back before the QML
    // loads, so nothing after this screen sees the fixture home.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", withProjects ? homeWithProjects(context).toUtf8()
                                 : (context.temporaryPath() + QStringLiteral("/empty-home")).toUtf8());
    view->openBrowser();
    view->openNewSessionPicker();
    // Done when either an empty-state message or at least one recent project has come in, covering
    // both the empty and the filled home.
    settle([view] { return !view->pickerEmptyState().isEmpty() || !view->recentProjects().isEmpty(); });
    // Set only after the projects are in, so the filter works over the full list; an empty filter
    // leaves it whole.
    view->setProjectSearchText(filter);
    qputenv("HOME", home);
    return context.load(QStringLiteral("MenuBarView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(view)}});
}

const ScreenRegistrar pickerProjects{{QStringLiteral("picker"), QStringLiteral("projects"), QSize(380, 440), false,
                                      [](ScreenContext& context) { return picker(context, true, {}); }}};
const ScreenRegistrar pickerFiltered{{QStringLiteral("picker"), QStringLiteral("filtered"), QSize(380, 440), false,
                                      [](ScreenContext& context) { return picker(context, true, QStringLiteral("PAY")); }}};
const ScreenRegistrar pickerNoMatch{{QStringLiteral("picker"), QStringLiteral("no-match"), QSize(380, 440), false,
                                     [](ScreenContext& context) { return picker(context, true, QStringLiteral("zz")); }}};
const ScreenRegistrar pickerEmpty{{QStringLiteral("picker"), QStringLiteral("empty"), QSize(380, 440), false,
                                   [](ScreenContext& context) { return picker(context, false, {}); }}};

// The projects with the keyboard on the first.
const ScreenRegistrar pickerKeyboard{{QStringLiteral("picker"), QStringLiteral("keyboard-project"), QSize(380, 440), false,
                                      [](ScreenContext& context) {
                                          return withKeyboardOn(picker(context, true, {}), [](QQuickItem* root) {
                                              // The keyboard goes on the first project row shown.
                                              return shownItem(root, QStringLiteral("projectPickerRow"));
                                          });
                                      }}};

// The page of the webapp project, from the picker; with a problem, back from a launch that failed so.
QObject* project(ScreenContext& context, bool withSessions, bool modesOpen, const QString& mode,
                 const std::optional<AgentLaunchWatch::State>& problem = std::nullopt)
{
    MenuBarView* view = popoverWithPastSessions(context);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Built in memory with fixed paths, not read from a fixture home; the first string is the path
    // with each slash turned into a hyphen.
    RecentProject webapp{QStringLiteral("-home-dev-projects-webapp"), QStringLiteral("/home/dev/projects/webapp"),
                         QStringLiteral("webapp"), now.addSecs(-300), {}};
    if (withSessions) {
        // Three sessions at 5 minutes, 3 hours and 2 days back; the second's prompt starts with a
        // command tag and the third has no prompt.
        webapp.sessions = {
            {QStringLiteral("7f3c2a91-0b6e-4d7a-9f21-5c8e1d2b4a60"), now.addSecs(-300),
             QStringLiteral("Fix the login redirect: after signing in, users land on /404 instead of the page...")},
            {QStringLiteral("2b9e4f10-77aa-4c31-8d5e-a1f0c3e9d742"), now.addSecs(-3 * 3600),
             QStringLiteral("<command-message>init is analyzing your codebase</command-message>\nWrite a README")},
            {QStringLiteral("c41d8e2f-3a5b-4e6c-b7d8-9e0f1a2b3c4d"), now.addSecs(-2 * 86400), std::nullopt},
        };
    }
    // The project is selected before projectPage() is used, and the mode is picked before the
    // chooser is toggled open.
    view->selectProject(webapp);
    view->projectPage()->pickMode(mode);
    if (modesOpen)
        view->projectPage()->toggleModePicker();
    if (problem)
        view->projectPage()->showLaunchProblem({ProjectDetailViewModel::launchProblemText(*problem, 30), [] {}});
    return context.load(QStringLiteral("MenuBarView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(view)}});
}

// The project screens differ only in sessions, mode and chooser: askPermissions closed, planMode
// open, and bypassPermissions without sessions, closed and open.
const ScreenRegistrar projectSessions{{QStringLiteral("project"), QStringLiteral("sessions"), QSize(380, 440), false,
                                       [](ScreenContext& context) {
                                           return project(context, true, false, QStringLiteral("askPermissions"));
                                       }}};
const ScreenRegistrar projectModes{{QStringLiteral("project"), QStringLiteral("modes-open"), QSize(380, 440), false,
                                    [](ScreenContext& context) {
                                        return project(context, true, true, QStringLiteral("planMode"));
                                    }}};
const ScreenRegistrar projectNoSessions{{QStringLiteral("project"), QStringLiteral("no-sessions"), QSize(380, 440),
                                         false, [](ScreenContext& context) {
                                             return project(context, false, false, QStringLiteral("bypassPermissions"));
                                         }}};
// Back from a launch whose claude the terminal's shell could not find.
const ScreenRegistrar projectLaunchFailed{
    {QStringLiteral("project"), QStringLiteral("launch-failed"), QSize(380, 440), false, [](ScreenContext& context) {
         // Stage ended with code 127, the exit status a POSIX shell gives when a command is not
         // found.
         return project(context, true, false, QStringLiteral("askPermissions"),
                        AgentLaunchWatch::State{AgentLaunchWatch::Stage::ended, 127, {}, true});
     }}};
const ScreenRegistrar projectNoSessionsOpen{{QStringLiteral("project"), QStringLiteral("no-sessions-modes-open"),
                                             QSize(380, 440), false, [](ScreenContext& context) {
                                                 return project(context, false, true,
                                                                QStringLiteral("bypassPermissions"));
                                             }}};

} // namespace
