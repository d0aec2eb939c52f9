/*
 * Drives the menu-bar popover: a few state fields pick the screen that shows (chat, resume,
 * project page, new-session picker, session browser or main list), and every change to them ends
 * in navigationChanged, which emits screenChanged and runs each screen's entry work. The session
 * list sorts alive sessions into attention, ready and working sections; a session that stops
 * waiting stays under attention for a hold time, and one single-shot timer regroups the list when
 * the earliest hold runs out. Browser searches and the recent-session and recent-project lists are
 * asked through NewestAnswer queries, which the destructor ends first. A launch shows a
 * placeholder session in the chat at once, then checks the registry on a timer until the real
 * session appears, the launch watch reports failure, or the checks run out. Row and chat actions
 * call the optional callback members, read when the action runs.
 */
#include "views/popover/menubarview.h"

#include "control/agentlaunchwatch.h"
#include "control/dictationservice.h"
#include "core/debuglog.h"
#include "core/usernotices.h"
#include "sessions/sessionmanager.h"
#include "sessions/transcriptparser.h"
#include "sessions/tovsession.h"
#include "views/chat/projectdetailviewmodel.h"
#include "views/common/sessionlistmodel.h"
#include "views/popover/newestanswer.h"
#include "views/popover/projectlistmodel.h"
#include "views/popover/searchresultlistmodel.h"
#include "views/popover/sessionrowviewmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

namespace {

// Popover size used when the constructor gets no override.
constexpr int defaultWidth = 380;
constexpr int defaultHeight = 440;
// The attention hold in milliseconds, from attentionHoldTime in seconds; the cast truncates, so a
// hold of 2.5005 seconds gives 2500.
constexpr qint64 holdMs = qint64(MenuBarView::attentionHoldTime * 1000);

// killChatSession tells a placeholder from a real session by this id prefix alone.
const QString placeholderPrefix = QStringLiteral("pending-");

// A session asking for permission or with a question is in attention whatever its hold;
// scheduleHoldExpiry skips these because no hold ends for them.
bool waitsForUser(const TovSession& session)
{
    return session.state() == SessionState::needsPermission || session.state() == SessionState::hasQuestion;
}

// Deletes a placeholder session once nothing holds it; QML may still read it until the event loop turns.
void deletePlaceholder(TovSession* session)
{
    // Used as the placeholder's shared_ptr deleter, so the last PendingLaunch to let go does not
    // destroy a session QML may still be reading.
    session->deleteLater();
}

} // namespace

// One launch's checks for the session it started.
struct MenuBarView::PendingLaunch {
    // project is kept so a failed launch can reopen its project page.
    RecentProject project;
    QString path;                          // cleaned of "." and ".." and a trailing "/"
    std::shared_ptr<TovSession> placeholder;
    // Only used when resumeID is empty: a new session in the same folder counts only if its id was
    // not alive at launch.
    QSet<QString> knownIDs;                // the sessions alive when it launched
    // Set for a resume launch; the launched session is then found by this id instead of by folder.
    std::optional<QString> resumeID;
    std::shared_ptr<AgentLaunchWatch> watch;
    // Timer checks done so far, compared with m_timing.launchChecks.
    int attempt = 0;
};

// Models get a clock lambda so that they and this view read the same time, including an injected
// clock.
MenuBarView::MenuBarView(SessionManager& sessionManager, DictationService* dictation, std::optional<int> overrideWidth,
                         std::optional<int> overrideHeight, Clock clock, QObject* parent)
    : QObject(parent)
    , m_sessionManager(sessionManager)
    , m_dictation(dictation)
    , m_width(overrideWidth.value_or(defaultWidth))
    , m_height(overrideHeight.value_or(defaultHeight))
    , m_clock(std::move(clock))
    , m_browserResults(std::make_unique<SearchResultListModel>([this] { return now(); }))
    , m_searches(std::make_unique<NewestAnswer>())
    , m_recentSessionsQuery(std::make_unique<NewestAnswer>())
    , m_pickerProjects(std::make_unique<ProjectListModel>([this] { return now(); }))
    , m_recentProjectsQuery(std::make_unique<NewestAnswer>())
{
    // Seeds the last shown screen, so the first navigationChanged only counts as entering a screen
    // when the screen really changed.
    m_shownScreen = screen();
    connect(&UserNotices::shared(), &UserNotices::changed, this, &MenuBarView::noticesChanged);
    m_searchDelay.setSingleShot(true);
    connect(&m_searchDelay, &QTimer::timeout, this, &MenuBarView::runSearch);
    m_focusDelay.setSingleShot(true);
    // The flag is cleared before focusing, so a later navigationChanged does not carry the request
    // over.
    connect(&m_focusDelay, &QTimer::timeout, this, [this] {
        m_focusSearchOnAppear = false;
        setSearchFieldFocused(true);
    });
    // Applies the default timing's intervals to the two delay timers; setTiming must run again
    // after any later timing change.
    setTiming(m_timing);
    // The list asks sectionOf for each session's group; a session with no section gets no row.
    m_sessionList = std::make_unique<SessionListModel>(
        m_sessionManager, [this](const TovSession& session) { return sectionOf(session); });
    m_sessionList->setRowFactory([this](TovSession* session, QObject* parent) { return makeRow(session, parent); });
    m_holdExpiry.setSingleShot(true);
    connect(&m_holdExpiry, &QTimer::timeout, this, &MenuBarView::refreshSections);
    // After each regroup, every row's attention flag follows its group, and the counts are
    // re-emitted.
    connect(m_sessionList.get(), &SessionListModel::groupsChanged, this, [this] {
        for (int row = 0; row < m_sessionList->count(); ++row) {
            // A row that is not a SessionRowViewModel is skipped.
            if (auto* viewModel = qobject_cast<SessionRowViewModel*>(m_sessionList->rowObjectAt(row)))
                viewModel->setAttention(m_sessionList->data(m_sessionList->index(row), SessionListModel::GroupRole)
                                            .toInt() == attentionSection);
        }
        emit countsChanged();
    });
    // A hold starts when its session stops waiting for the user, which moves no row (the session stays under
    // "Needs Attention"): the timer is set again after every pass of the list, which follows every change of
    // a session and of the registry's list within a frame.
    connect(m_sessionList.get(), &SessionListModel::regrouped, this, &MenuBarView::scheduleHoldExpiry);
    // The chat's session may leave the registry (the clean-up pass): the chat then closes.
    connect(&m_sessionManager, &SessionManager::sessionsChanged, this, [this] {
        // If the chat's session pointer has gone null while the chat is still the shown screen,
        // clearing the chat also drops its launch and the store's shown-row entry, and moves to
        // another screen.
        if (!m_chatSession && m_shownScreen == QLatin1String("chat"))
            setChatSession(nullptr);
    });
    // One pass at start, so rows built from the initial sessions get their attention flag and QML
    // reads the first counts.
    emit m_sessionList->groupsChanged();
}

MenuBarView::~MenuBarView()
{
    // The queries end before the models and state their answers would reach.
    m_searches.reset();
    // Each query is ended before the models and fields its answer would write into.
    m_recentSessionsQuery.reset();
    m_recentProjectsQuery.reset();
    delete m_projectPage;
    // Drops this view's entry, so the store no longer keeps a row for a chat page that is gone.
    m_sessionManager.setShownOnChatPage(this, std::nullopt);
}

void MenuBarView::setTiming(const Timing& timing)
{
    // Stores the whole timing; launchCheck and launchChecks are read from it at each launch, the
    // delays only here.
    m_timing = timing;
    m_searchDelay.setInterval(timing.searchDelay);
    m_focusDelay.setInterval(timing.focusDelay);
}

QDateTime MenuBarView::now() const
{
    // Every age and hold comparison in this view goes through this, so a test clock controls them
    // all.
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

bool MenuBarView::isAttention(const TovSession& session) const
{
    if (waitsForUser(session))
        return true;
    const std::optional<QDateTime>& lastAttention = session.lastAttentionDate();
    // A moment in the future counts as well: the difference is then negative.
    return lastAttention && lastAttention->msecsTo(now()) < holdMs;
}

// Built again on each call over all sessions; isWorkingRow and isReadyRow each call it, so each of
// their calls costs one pass over the registry.
QSet<QString> MenuBarView::attentionSessionIDs() const
{
    QSet<QString> ids;
    for (const TovSession* session : m_sessionManager.sessions()) {
        if (session->isAlive() && isAttention(*session))
            ids.insert(session->id());
    }
    return ids;
}

bool MenuBarView::isWorkingRow(const TovSession& session) const
{
    // Launching counts as working; a session in attention is not a working row even while it
    // works.
    return (session.state() == SessionState::working || session.state() == SessionState::launching)
        && !attentionSessionIDs().contains(session.id());
}

bool MenuBarView::isReadyRow(const TovSession& session) const
{
    return session.state() == SessionState::ready && !attentionSessionIDs().contains(session.id());
}

// Attention is checked before state, so a held or waiting session shows under attention whatever
// its state. A session outside the hold whose state is none of ready, working or launching gets no
// section and no row.
std::optional<int> MenuBarView::sectionOf(const TovSession& session) const
{
    // An alive session is in attention exactly when its id is among the attention ids.
    if (!session.isAlive())
        return std::nullopt;
    if (isAttention(session))
        return attentionSection;
    if (session.state() == SessionState::ready)
        return readySection;
    if (session.state() == SessionState::working || session.state() == SessionState::launching)
        return workingSection;
    return std::nullopt;
}

// Runs when the hold timer fires: the list is regrouped with the new time, then the timer is set
// for the next hold.
void MenuBarView::refreshSections()
{
    m_sessionList->regroup();
    scheduleHoldExpiry();
}

void MenuBarView::scheduleHoldExpiry()
{
    // One timer at the earliest moment a hold runs out; no polling.
    std::optional<qint64> earliest;
    const QDateTime current = now();
    for (const TovSession* session : m_sessionManager.sessions()) {
        if (!session->isAlive() || waitsForUser(*session) || !session->lastAttentionDate())
            continue;
        // Time left of the hold; e.g. hold 3000 ms, attention 1800 ms ago gives 1200. Holds
        // already over (left of zero or less) are ignored.
        const qint64 left = holdMs - session->lastAttentionDate()->msecsTo(current);
        if (left > 0 && (!earliest || left < *earliest))
            earliest = left;
    }
    if (earliest)
        m_holdExpiry.start(int(std::min<qint64>(*earliest + 1, std::numeric_limits<int>::max())));
    else
        m_holdExpiry.stop();
}

SessionRowViewModel* MenuBarView::makeRow(TovSession* session, QObject* parent)
{
    // A guarded pointer: once the session is destroyed, every row action does nothing.
    const QPointer<TovSession> target(session);
    // callback is bound by reference to the member, so the row calls whatever callback the member
    // holds when the action runs, even one assigned after the row was made.
    const auto call = [this, target](const std::function<void(TovSession*)>& callback) {
        return [target, &callback] {
            if (target && callback)
                callback(target);
        };
    };
    SessionRowViewModel::Actions actions;
    actions.allow = call(onAllowSession);
    actions.alwaysAllow = call(onAlwaysAllowSession);
    actions.focus = call(onFocusSession);
    actions.kill = call(onKillSession);
    // false marks a plain deny; the chat's interrupt passes true.
    actions.deny = [this, target] {
        if (target && onDenySession)
            onDenySession(target, false);
    };
    actions.answerQuestion = [this, target](int index) {
        if (target && onAnswerQuestion)
            onAnswerQuestion(target, index);
    };
    // Tapping a row opens its chat.
    actions.tap = [this, target] {
        if (target)
            openChat(target);
    };
    // Opens the chat and puts its permission card under review.
    actions.review = [this, target] {
        if (target)
            showPermissionRequest(target);
    };
    actions.hasAlwaysAllowSuggestions = [this, target] {
        // False when the session is gone or no callback is set.
        return target && hasAlwaysAllowSuggestions && hasAlwaysAllowSuggestions(target);
    };
    return new SessionRowViewModel(session, std::move(actions), parent);
}

SessionRowViewModel* MenuBarView::rowOf(const TovSession* session) const
{
    // The row object of the session's list row; null if that object is not a SessionRowViewModel.
    return qobject_cast<SessionRowViewModel*>(m_sessionList->rowObjectAt(m_sessionList->rowOf(session)));
}

void MenuBarView::permissionRequestsChanged(const QString& sessionID)
{
    // Refreshes the row's always-allow suggestions, and the chat's card when the chat shows the
    // same session.
    if (SessionRowViewModel* row = rowOf(m_sessionManager.findSession(sessionID)))
        row->refreshSuggestions();
    if (m_chatSession && m_chatSession->id() == sessionID)
        m_chat->permissionRequestsChanged();
}

// The first set field wins, in this order; e.g. with the browser flag and a resume session both
// set, the screen is "resume".
QString MenuBarView::screen() const
{
    if (m_chatSession)
        return QStringLiteral("chat");
    if (m_preLaunchSession)
        return QStringLiteral("resume");
    if (m_selectedProject)
        return QStringLiteral("project");
    if (m_showingNewSessionPicker)
        return QStringLiteral("picker");
    if (m_showingSessionBrowser)
        return QStringLiteral("browser");
    return QStringLiteral("main");
}

// screenChanged goes out on every call, even when the screen stays; the chat uses it to follow a
// change of session within "chat", as from a placeholder to the real session.
void MenuBarView::navigationChanged()
{
    const QString shown = screen();
    const bool entered = shown != m_shownScreen;
    m_shownScreen = shown;
    // The search field goes with the browser, focused or not: the flag follows it, and a focus asked for
    // the browser is dropped.
    if (shown != QLatin1String("browser")) {
        m_focusDelay.stop();
        m_focusSearchOnAppear = false;
        setSearchFieldFocused(false);
    }
    emit screenChanged();
    // Entry work runs only when the screen string changed, so repeated calls do not reload the
    // lists.
    if (!entered)
        return;
    // What a screen does each time it is shown.
    if (shown == QLatin1String("browser"))
        loadRecentSessions();
    else if (shown == QLatin1String("picker"))
        reloadRecentProjects();
}

int MenuBarView::aliveCount() const
{
    // The number of rows in the session list, i.e. sessions that sectionOf put in a section.
    return m_sessionList->count();
}

int MenuBarView::attentionCount() const
{
    return m_sessionList->countInGroup(attentionSection);
}

int MenuBarView::readyCount() const
{
    return m_sessionList->countInGroup(readySection);
}

int MenuBarView::workingCount() const
{
    return m_sessionList->countInGroup(workingSection);
}

QString MenuBarView::activeCountText() const
{
    // e.g. 3 rows gives "3 active".
    return QStringLiteral("%1 active").arg(aliveCount());
}

void MenuBarView::setChatSession(TovSession* session, std::shared_ptr<PendingLaunch> launch)
{
    m_chatSession = session;
    // A call with only a session leaves the chat without a launch, so killChatSession only
    // resolves a placeholder while its own launch is kept here.
    m_chatLaunch = std::move(launch);
    // The store keeps the row of the session a chat page shows, however old it is.
    m_sessionManager.setShownOnChatPage(this, session ? std::optional<QString>(session->id()) : std::nullopt);
    navigationChanged();
}

void MenuBarView::setSelectedProject(const std::optional<RecentProject>& project)
{
    // The page of the previous project is deleted on the next event-loop turn, as QML may still
    // read it.
    m_selectedProject = project;
    // A page is made each time a project is shown, so its choices start afresh.
    if (m_projectPage)
        m_projectPage->deleteLater();
    m_projectPage = nullptr;
    if (project) {
        // A launch from here that failed is told once, on the next page of its folder.
        std::optional<LaunchProblem> problem;
        // Paths are compared cleaned; the swap moves the problem out of m_launchProblem, so it is
        // shown on one page only.
        if (m_launchProblem && m_launchProblem->path == QDir::cleanPath(project->path))
            problem.swap(m_launchProblem);
        ProjectDetailViewModel::Actions actions;
        // Each action holds its own copy of the project, so it launches in this page's folder even
        // after the selection changes.
        actions.newSession = [this, project = *project](const AgentLaunchFlags& flags) {
            launch(project, TerminalBridge::LaunchMode::fresh(), flags);
        };
        actions.continueLatest = [this, project = *project](const AgentLaunchFlags& flags) {
            launch(project, TerminalBridge::LaunchMode::continueLatest(), flags);
        };
        actions.resumeSession = [this, project = *project](const QString& sessionID, const AgentLaunchFlags& flags) {
            launch(project, TerminalBridge::LaunchMode::resume(sessionID), flags);
        };
        actions.close = [this] { closeProject(); };
        m_projectPage = new ProjectDetailViewModel(*project, std::move(actions), [this] { return now(); }, this);
        if (problem) {
            std::function<void()> openTerminal;
            // The open-terminal action is offered only while the watch says a terminal can still
            // be opened; otherwise it stays empty.
            if (problem->watch && problem->watch->canOpenTerminal())
                openTerminal = [watch = problem->watch] { watch->openTerminal(); };
            m_projectPage->showLaunchProblem({problem->text, std::move(openTerminal)});
        }
    }
}

QStringList MenuBarView::notices() const
{
    return UserNotices::shared().all();
}

void MenuBarView::dismissNotice(const QString& notice)
{
    UserNotices::shared().dismiss(notice);
}

void MenuBarView::openSearch()
{
    // The focus flag is consumed by loadRecentSessions when the browser is entered, which starts
    // the focus delay.
    m_focusSearchOnAppear = true;
    m_showingSessionBrowser = true;
    navigationChanged();
}

void MenuBarView::openBrowser()
{
    m_showingSessionBrowser = true;
    navigationChanged();
}

void MenuBarView::openChat(TovSession* session)
{
    setChatSession(session);
}

void MenuBarView::showPermissionRequest(TovSession* session)
{
    // The chat page's permission card shows the request whole, and takes the keyboard.
    openChat(session);
    if (m_chatSession == session)
        m_chat->reviewRequest();
}

void MenuBarView::openSettings()
{
    if (openSettingsWindow)
        openSettingsWindow();
}

void MenuBarView::quit()
{
    if (onQuit)
        onQuit();
    else
        QCoreApplication::quit();
}

// The session browser.

QList<SessionSearchResult> MenuBarView::displayedResults() const
{
    // An empty search text shows the recent sessions, any other text the search results.
    return m_browserSearchText.isEmpty() ? m_recentSessionResults : m_searchResults;
}

bool MenuBarView::showsNoMatch() const
{
    // True for a non-empty text with no results, including while the text's first search is still
    // waiting on the delay.
    return !m_browserSearchText.isEmpty() && m_searchResults.isEmpty();
}

void MenuBarView::setBrowserSearchText(const QString& text)
{
    if (text == m_browserSearchText)
        return;
    const bool wasEmpty = m_browserSearchText.isEmpty();
    m_browserSearchText = text;
    emit browserSearchTextChanged();
    // Row indices refer to the list shown, which the new text changes.
    setPickerSelectionIndex(-1);
    // A newer text cancels the search of an older one, waiting or running.
    m_searchDelay.stop();
    m_searches->cancel();
    // An empty text clears the results at once; a non-empty one starts the search after
    // searchDelay, so typing restarts the wait.
    if (text.isEmpty())
        setSearchResults({});
    else
        m_searchDelay.start();
    // The displayed list only switches source when the text turns empty or non-empty; otherwise it
    // changes when results arrive.
    if (wasEmpty != text.isEmpty()) {
        refreshDisplayedResults();
        emit showsNoMatchChanged();
    }
}

void MenuBarView::runSearch()
{
    SessionStoring& store = m_sessionManager.store();
    const QString text = m_browserSearchText;
    // The text is copied now, so a search runs for the text it was started for; the store is bound
    // by reference and read on the query's side.
    m_searches->ask<QList<SessionSearchResult>>([&store, text] { return store.search(text, searchLimit); },
                                                [this](const QList<SessionSearchResult>& results) {
                                                    setSearchResults(results);
                                                });
}

void MenuBarView::setSearchResults(const QList<SessionSearchResult>& results)
{
    // The no-match state is compared before and after, so its signal goes out only on a real
    // change.
    const bool noMatch = showsNoMatch();
    m_searchResults = results;
    if (!m_browserSearchText.isEmpty())
        refreshDisplayedResults();
    if (noMatch != showsNoMatch())
        emit showsNoMatchChanged();
}

void MenuBarView::setRecentSessionResults(const QList<SessionSearchResult>& results)
{
    m_recentSessionResults = results;
    // Recent results update the shown list only while no search text is entered.
    if (m_browserSearchText.isEmpty())
        refreshDisplayedResults();
}

void MenuBarView::refreshDisplayedResults()
{
    m_browserResults->setResults(displayedResults());
}

void MenuBarView::loadRecentSessions()
{
    SessionStoring& store = m_sessionManager.store();
    // Reloaded each time the browser is entered; the selection is cleared because the list may
    // change.
    m_recentSessionsQuery->ask<QList<SessionSearchResult>>(
        [&store] { return store.recentSessions(recentLimit); },
        [this](const QList<SessionSearchResult>& results) { setRecentSessionResults(results); });
    setPickerSelectionIndex(-1);
    if (m_focusSearchOnAppear)
        m_focusDelay.start();
}

void MenuBarView::setSearchFieldFocused(bool focused)
{
    if (focused == m_isSearchFieldFocused)
        return;
    m_isSearchFieldFocused = focused;
    emit isSearchFieldFocusedChanged();
}

void MenuBarView::setPickerSelectionIndex(int index)
{
    if (index == m_pickerSelectionIndex)
        return;
    m_pickerSelectionIndex = index;
    emit pickerSelectionIndexChanged();
}

// Index 0 is the "new session" row and results take 1 to n, so the valid range is 0..size. Up
// wraps: with 3 results, 0 or -1 goes to 3, and 2 goes to 1.
void MenuBarView::moveBrowserSelectionUp()
{
    const int last = int(displayedResults().size());
    setPickerSelectionIndex(m_pickerSelectionIndex < 1 ? last : m_pickerSelectionIndex - 1);
}

void MenuBarView::moveBrowserSelectionDown()
{
    const int last = int(displayedResults().size());
    // Down wraps from the last row to 0; -1 (no selection) goes to 0.
    setPickerSelectionIndex(m_pickerSelectionIndex >= last ? 0 : m_pickerSelectionIndex + 1);
}

void MenuBarView::highlightBrowserRow(int row)
{
    // Accepts 0..size, the same range, with 0 for the new-session row.
    if (row >= 0 && row <= displayedResults().size())
        setPickerSelectionIndex(row);
}

bool MenuBarView::handleBrowserReturn()
{
    // Returns false with nothing selected, so the caller can handle Return itself.
    if (m_pickerSelectionIndex < 0)
        return false;
    activateBrowserRow();
    return true;
}

void MenuBarView::submitSearch()
{
    // With no selection, submitting picks row 0, the new-session picker.
    if (m_pickerSelectionIndex < 0)
        setPickerSelectionIndex(0);
    activateBrowserRow();
}

void MenuBarView::activateBrowserRow()
{
    const QList<SessionSearchResult> results = displayedResults();
    const int row = m_pickerSelectionIndex;
    // Row 0 opens the picker; row k opens result k - 1, e.g. row 2 is the second result.
    if (row < 0 || row > results.size())
        return;
    if (row == 0)
        openNewSessionPicker();
    else
        selectSearchResult(results.at(row - 1));
}

// Here the index is into the results themselves, without the new-session row.
void MenuBarView::selectSearchResult(int index)
{
    const QList<SessionSearchResult> results = displayedResults();
    if (index >= 0 && index < results.size())
        selectSearchResult(results.at(index));
}

void MenuBarView::selectSearchResult(const SessionSearchResult& result)
{
    TovSession* live = m_sessionManager.findSession(result.session->id());
    // A session still alive in the registry opens straight in the chat; the search text is cleared
    // first so the browser is left clean.
    if (live && live->isAlive()) {
        setBrowserSearchText(QString());
        m_showingSessionBrowser = false;
        setChatSession(live);
        return;
    }
    m_preLaunchSession = result;
    // The previous session's check is dropped before the screen shows, so the new resume screen
    // never shows another session's panel.
    m_branchCheck.reset();
    emit branchPanelChanged();
    navigationChanged();
    // Without a working directory no check starts, and branchPanel reports no directory.
    if (result.session->cwd())
        startBranchCheck(*result.session->cwd(), result.session->gitBranch());
}

void MenuBarView::openNewSessionPicker()
{
    setBrowserSearchText(QString());
    m_showingSessionBrowser = false;
    m_showingNewSessionPicker = true;
    navigationChanged();
}

void MenuBarView::clearSearch()
{
    setBrowserSearchText(QString());
    setPickerSelectionIndex(-1);
}

void MenuBarView::closeBrowser()
{
    setBrowserSearchText(QString());
    m_showingSessionBrowser = false;
    navigationChanged();
}

// The resume screen.

PastSessionSummary MenuBarView::resumeSummary() const
{
    if (!m_preLaunchSession)
        return {};
    // An empty summary when no resume session is set.
    return PastSessionSummary::of(*m_preLaunchSession, now(), PastSessionSummary::LineTrim::whiteSpace);
}

BranchPanel MenuBarView::branchPanel() const
{
    const bool hasDirectory = m_preLaunchSession && m_preLaunchSession->session->cwd();
    return BranchPanel::of(m_branchCheck, hasDirectory, m_isSwitchingBranch, m_switchError);
}

void MenuBarView::setBranchCheck(const std::optional<BranchCheckResult>& check)
{
    m_branchCheck = check;
    emit branchPanelChanged();
}

void MenuBarView::startBranchCheck(const QString& directory, const std::optional<QString>& branch)
{
    // A session with no recorded branch gets the no-branch result at once, without running git.
    if (!branch || branch->isEmpty()) {
        setBranchCheck(BranchCheckResult::noBranch());
        return;
    }
    // The answer is for this session only: the user may have gone back and opened another meanwhile.
    const QString sessionID = m_preLaunchSession ? m_preLaunchSession->session->id() : QString();
    // An empty sessionID matches no session, so an answer started without a resume session is
    // dropped.
    GitBranchCheck::checkBranch(directory, *branch, this, [this, sessionID](const BranchCheckResult& result) {
        if (m_preLaunchSession && m_preLaunchSession->session->id() == sessionID)
            setBranchCheck(result);
    });
}

void MenuBarView::closeResumeScreen()
{
    // Clearing the check also emits branchPanelChanged before the screen changes.
    m_preLaunchSession.reset();
    setBranchCheck(std::nullopt);
    navigationChanged();
}

void MenuBarView::resumePastSession()
{
    if (!m_preLaunchSession || !m_preLaunchSession->session->cwd())
        return;
    // The session is copied out before reset, which would otherwise release it before its id is
    // read.
    const std::shared_ptr<TovSession> session = m_preLaunchSession->session;
    const RecentProject project = projectForSession(*session);
    m_preLaunchSession.reset();
    m_branchCheck.reset();
    emit branchPanelChanged();
    m_showingSessionBrowser = false;
    // A resume from this screen always asks for permissions; launch then clears the other screens
    // and opens the placeholder chat.
    launch(project, TerminalBridge::LaunchMode::resume(session->id()),
           AgentLaunchFlags{AgentPermissionMode::askPermissions});
}

void MenuBarView::startFreshFromResume()
{
    if (!m_preLaunchSession || !m_preLaunchSession->session->cwd())
        return;
    // Opens the folder's project page instead of launching, so the user picks how to start.
    const RecentProject project = projectForSession(*m_preLaunchSession->session);
    m_preLaunchSession.reset();
    m_branchCheck.reset();
    emit branchPanelChanged();
    m_showingSessionBrowser = false;
    setSelectedProject(project);
    navigationChanged();
}

void MenuBarView::startBranchSwitch()
{
    // Offered only for a mismatch on a clean working tree, one switch at a time.
    if (m_isSwitchingBranch || !m_preLaunchSession || !m_preLaunchSession->session->cwd() || !m_branchCheck
        || m_branchCheck->kind != BranchCheckResult::Kind::differentBranch || !m_branchCheck->canSwitch)
        return;
    const QString sessionID = m_preLaunchSession->session->id();
    const QString branch = m_branchCheck->session;
    // Set before git runs, so the panel disables the button and a second call returns early.
    m_isSwitchingBranch = true;
    // A new attempt clears the last failure.
    m_switchError.reset();
    emit branchPanelChanged();
    GitBranchCheck::switchBranch(*m_preLaunchSession->session->cwd(), branch, this,
                                 [this, sessionID, branch](const std::optional<QString>& error) {
                                     finishBranchSwitch(sessionID, error, branch);
                                 });
}

void MenuBarView::finishBranchSwitch(const QString& sessionID, const std::optional<QString>& error,
                                     const QString& branch)
{
    // Cleared for any session, since only one switch runs at a time.
    m_isSwitchingBranch = false;
    // The outcome belongs to the session it was started for; another one's resume screen ignores it.
    if (m_preLaunchSession && m_preLaunchSession->session->id() == sessionID) {
        if (error)
            m_switchError = error;
        else
            m_branchCheck = BranchCheckResult::sameBranch(branch);
    }
    emit branchPanelChanged();
}

// The new-session picker and the project page.

QList<RecentProject> MenuBarView::filteredProjects() const
{
    if (m_projectSearchText.isEmpty())
        return m_recentProjects;
    const QString query = m_projectSearchText.toLower();
    QList<RecentProject> kept;
    for (const RecentProject& project : m_recentProjects) {
        // Case-insensitive substring match on name or path; e.g. "Api" keeps a project at
        // "/work/my-api". An empty text keeps all.
        if (project.name.toLower().contains(query) || project.path.toLower().contains(query))
            kept.append(project);
    }
    return kept;
}

QString MenuBarView::pickerEmptyState() const
{
    // Empty before the first read finishes, so "noProjects" does not flash while loading.
    if (m_recentProjects.isEmpty())
        return m_recentProjectsRead ? QStringLiteral("noProjects") : QString();
    // "noMatch" when projects exist but the filter kept none.
    return m_pickerProjects->count() == 0 ? QStringLiteral("noMatch") : QString();
}

void MenuBarView::setProjectSearchText(const QString& text)
{
    if (text == m_projectSearchText)
        return;
    m_projectSearchText = text;
    emit projectSearchTextChanged();
    refreshPickerProjects();
}

void MenuBarView::refreshPickerProjects()
{
    // Every change of the text or the list refilters and re-emits the empty state.
    m_pickerProjects->setProjects(filteredProjects());
    emit pickerEmptyStateChanged();
}

void MenuBarView::setRecentProjects(const QList<RecentProject>& projects)
{
    m_recentProjects = projects;
    // Marks the list read even when it came back empty.
    m_recentProjectsRead = true;
    refreshPickerProjects();
}

void MenuBarView::reloadRecentProjects()
{
    // The transcript folders can be many and large: they are read off the main thread.
    m_recentProjectsQuery->ask<QList<RecentProject>>([] { return loadRecentProjects(recentProjectLimit); },
                                                     [this](const QList<RecentProject>& projects) {
                                                         setRecentProjects(projects);
                                                     });
}

void MenuBarView::selectProject(int index)
{
    // The index is into the filtered list the picker shows.
    const QList<RecentProject> projects = m_pickerProjects->projects();
    if (index >= 0 && index < projects.size())
        selectProject(projects.at(index));
}

void MenuBarView::selectProject(const RecentProject& project)
{
    setProjectSearchText(QString());
    m_showingNewSessionPicker = false;
    setSelectedProject(project);
    navigationChanged();
}

void MenuBarView::closeNewSessionPicker()
{
    setProjectSearchText(QString());
    m_showingNewSessionPicker = false;
    // Closing the picker goes back to the browser, not to the main list.
    m_showingSessionBrowser = true;
    navigationChanged();
}

void MenuBarView::clearProjectSearch()
{
    setProjectSearchText(QString());
}

void MenuBarView::closeProject()
{
    setSelectedProject(std::nullopt);
    navigationChanged();
}

// The launch and its hand-over.

void MenuBarView::launch(const RecentProject& project, const TerminalBridge::LaunchMode& mode,
                         const AgentLaunchFlags& flags)
{
    // One time stamps the placeholder's start and update, which launchedCandidates never compares.
    const QDateTime current = now();
    auto pending = std::make_shared<PendingLaunch>();
    pending->project = project;
    pending->path = QDir::cleanPath(project.path);
    pending->watch = std::make_shared<AgentLaunchWatch>();
    // A problem from an earlier launch is dropped, so no page shows it after a new launch.
    m_launchProblem.reset();
    // The placeholder is made here and is not added to the registry, so it is neither among
    // knownIDs nor a candidate.
    pending->placeholder = std::shared_ptr<TovSession>(
        new TovSession(TovSessionRecord{
            .id = placeholderPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            .agentTool = AgentTool::claudeCode,
            .state = SessionState::launching,
            .lastUpdated = current,
            .startedAt = current,
            .isAlive = true,
            .projectName = lastPathComponent(project.path),
            .cwd = project.path}),
        deletePlaceholder);
    // The ids are taken before onLaunchClaude runs, so a session that reports quickly is still
    // seen as new.
    for (const TovSession* session : m_sessionManager.sessions()) {
        if (session->isAlive())
            pending->knownIDs.insert(session->id());
    }
    if (mode.kind == TerminalBridge::LaunchMode::Kind::resume)
        pending->resumeID = mode.sessionID;

    setSelectedProject(std::nullopt);
    m_showingSessionBrowser = false;
    m_showingNewSessionPicker = false;
    // The chat shows the placeholder at once and keeps the launch, for killChatSession.
    setChatSession(pending->placeholder.get(), pending);
    if (onLaunchClaude)
        onLaunchClaude(project.path, mode, flags, pending->watch);
    // Starts the checks even without a launch callback; the watch's state then decides.
    pollForLaunchedSession(pending);
}

QList<TovSession*> MenuBarView::launchedCandidates(const PendingLaunch& launch) const
{
    QList<TovSession*> found;
    for (TovSession* session : m_sessionManager.sessions()) {
        if (!session->isAlive())
            continue;
        // A resume is matched by id alone; a fresh or continued launch by any new alive session
        // whose cleaned folder equals the launch's, e.g. a cwd of "/a/./b" matches a project path
        // of "/a/b/".
        if (launch.resumeID) {
            if (session->id() == *launch.resumeID)
                found.append(session);
        } else if (!launch.knownIDs.contains(session->id()) && session->cwd()
                   && QDir::cleanPath(*session->cwd()) == launch.path) {
            found.append(session);
        }
    }
    return found;
}

void MenuBarView::pollForLaunchedSession(std::shared_ptr<PendingLaunch> launch)
{
    // A launch that opened no terminal is told at once.
    if (launch->watch->state().stage == AgentLaunchWatch::Stage::notOpened) {
        // No timer is started when the terminal never opened.
        launchFailed(*launch);
        return;
    }
    // Each check waits launchCheck; the timer is bound to this view, and the lambda keeps the
    // launch alive until it runs.
    QTimer::singleShot(m_timing.launchCheck, this, [this, launch] {
        const QList<TovSession*> candidates = launchedCandidates(*launch);
        if (!candidates.isEmpty()) {
            // The chat goes on with the real session; one the user left meanwhile is not touched.
            if (m_chatSession == launch->placeholder.get())
                setChatSession(candidates.first());
            return;
        }
        // The command ended, or the session did not report within the wait: the user is told.
        ++launch->attempt;
        const AgentLaunchWatch::Stage stage = launch->watch->state().stage;
        // Fails when the command ended, the terminal never opened, or launchChecks checks found
        // nothing; e.g. a launchCheck of 500 ms and 20 checks give up after about 10 seconds.
        if (stage == AgentLaunchWatch::Stage::ended || stage == AgentLaunchWatch::Stage::notOpened
            || launch->attempt >= m_timing.launchChecks) {
            launchFailed(*launch);
            return;
        }
        // Otherwise it checks again after the same wait.
        pollForLaunchedSession(launch);
    });
}

void MenuBarView::launchFailed(const PendingLaunch& launch)
{
    // The total wait in whole seconds, truncated; e.g. 500 ms × 5 checks is 2 seconds.
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(m_timing.launchCheck * m_timing.launchChecks);
    const QString text = ProjectDetailViewModel::launchProblemText(launch.watch->state(), int(waited.count()));
    debugLog(QStringLiteral("MenuBarView: launch in ") + launch.path + QStringLiteral(" failed: ") + text);
    // Kept whether or not the user stayed, so a later page of the same folder can show it once.
    m_launchProblem = LaunchProblem{launch.path, text, launch.watch};
    // Told where the user launched from, while the placeholder still shows; else on the folder's page
    // when it next opens.
    if (m_chatSession != launch.placeholder.get())
        return;
    // The project is selected before the chat is cleared, so the one navigationChanged lands on
    // its page, which takes the problem.
    setSelectedProject(launch.project);
    setChatSession(nullptr);
}

void MenuBarView::closeChat()
{
    setChatSession(nullptr);
}

void MenuBarView::killChatSession(TovSession* session)
{
    if (!session || !onKillSession)
        return;
    // A real session is killed as is.
    if (!session->id().startsWith(placeholderPrefix)) {
        onKillSession(session);
        return;
    }
    // A placeholder stands for what its launch started; any other session in that folder is the user's.
    if (!m_chatLaunch || m_chatLaunch->placeholder.get() != session)
        return;
    TovSession* latest = nullptr;
    // Kills the most recently updated session the launch started; if none has appeared yet,
    // nothing is killed.
    for (TovSession* candidate : launchedCandidates(*m_chatLaunch)) {
        if (!latest || candidate->lastUpdated() > latest->lastUpdated())
            latest = candidate;
    }
    if (latest)
        onKillSession(latest);
}

// The chat page.

std::unique_ptr<ChatViewModel> MenuBarView::makeChat()
{
    auto chat = std::make_unique<ChatViewModel>(m_dictation);
    // Every screenChanged hands the chat the current session, including a null one; the connection
    // ends with the chat.
    connect(this, &MenuBarView::screenChanged, chat.get(), [this] { m_chat->setSession(m_chatSession); });
    // Each action reads the callback and the chat's session when it runs: the callbacks are supplied after
    // construction, and the session changes.
    const auto bound = [this](std::function<void(TovSession*)> MenuBarView::*callback) {
        return [this, callback] {
            if (m_chatSession && this->*callback)
                (this->*callback)(m_chatSession);
        };
    };
    chat->onAllow = bound(&MenuBarView::onAllowSession);
    chat->onAlwaysAllow = bound(&MenuBarView::onAlwaysAllowSession);
    chat->onFocus = bound(&MenuBarView::onFocusSession);
    chat->onDeny = [this] {
        if (m_chatSession && onDenySession)
            onDenySession(m_chatSession, false);
    };
    // Same callback as deny, with true marking an interrupt.
    chat->onInterrupt = [this] {
        if (m_chatSession && onDenySession)
            onDenySession(m_chatSession, true);
    };
    chat->hasAlwaysAllowSuggestions = [this] {
        return m_chatSession && hasAlwaysAllowSuggestions && hasAlwaysAllowSuggestions(m_chatSession);
    };
    // Without a session or a callback, the sender is still answered with a failure, so it is not
    // left waiting.
    chat->onSendText = [this](const QString& text, TerminalBridge::Delivered delivered) {
        if (m_chatSession && onSendText)
            onSendText(m_chatSession, text, std::move(delivered));
        else if (delivered)
            delivered({false, QStringLiteral("this session is no longer listed")});
    };
    chat->onAnswerQuestion = [this](int index) {
        if (m_chatSession && onAnswerQuestion)
            onAnswerQuestion(m_chatSession, index);
    };
    // Goes through killChatSession, so a placeholder chat kills what its launch started.
    chat->onKill = [this] {
        if (m_chatSession)
            killChatSession(m_chatSession);
    };
    chat->onClose = [this] { closeChat(); };
    return chat;
}
