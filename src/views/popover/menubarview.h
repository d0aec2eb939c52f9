#pragma once

#include "control/dictationservice.h"
#include "control/terminalbridge.h"
#include "core/agenttool.h"
#include "sessions/gitbranchcheck.h"
#include "sessions/recentprojects.h"
#include "sessions/sessionstore.h"
#include "sessions/tovsession.h"
#include "views/chat/chatviewmodel.h"
#include "views/chat/projectdetailviewmodel.h"
#include "views/popover/branchpanel.h"
#include "views/popover/pastsessionsummary.h"
#include "views/popover/projectlistmodel.h"
#include "views/popover/searchresultlistmodel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class NewestAnswer;
class SessionListModel;
class SessionManager;
class SessionRowViewModel;

// The session popover's view model: which of its screens shows, the main list's sections and counts by
// the attention rules, the session browser and its search, the resume screen of a past session with its
// branch check, the new-session picker, the project page, and a launch's hand-over from a placeholder chat
// to the session it started. Every action on a session leaves through the ten session-action callbacks.
// The tray popover and the expanded notch panel each make their own, so they share the services but not
// their navigation. Main thread only; what reads the disk or runs git does so on other threads and comes
// back here.
class MenuBarView : public QObject
{
    Q_OBJECT
    // The popover's QML is MenuBarView.qml; its view model goes by this name there.
    QML_NAMED_ELEMENT(MenuBarViewModel)
    QML_UNCREATABLE("made by the application entry")
    // "chat", "resume", "project", "picker", "browser" or "main": the first whose state is set, in this order.
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(TovSession* chatSession READ chatSession NOTIFY screenChanged)
    Q_PROPERTY(SessionListModel* sessions READ sessions CONSTANT)
    Q_PROPERTY(int aliveCount READ aliveCount NOTIFY countsChanged)
    Q_PROPERTY(int attentionCount READ attentionCount NOTIFY countsChanged)
    Q_PROPERTY(int readyCount READ readyCount NOTIFY countsChanged)
    Q_PROPERTY(int workingCount READ workingCount NOTIFY countsChanged)
    Q_PROPERTY(QString activeCountText READ activeCountText NOTIFY countsChanged)
    Q_PROPERTY(int popoverWidth READ popoverWidth CONSTANT)
    Q_PROPERTY(int popoverHeight READ popoverHeight CONSTANT)
    Q_PROPERTY(bool focusSearchOnAppear READ focusSearchOnAppear NOTIFY screenChanged)
    Q_PROPERTY(bool canOpenSettings READ canOpenSettings NOTIFY canOpenSettingsChanged)
    Q_PROPERTY(DictationService* dictation READ dictation CONSTANT)

    // The session browser.
    Q_PROPERTY(QString browserSearchText READ browserSearchText WRITE setBrowserSearchText NOTIFY
                   browserSearchTextChanged)
    // The displayed results: the search's while there is search text, else the recent sessions.
    Q_PROPERTY(SearchResultListModel* browserResults READ browserResults CONSTANT)
    // "No matching sessions": search text and no result.
    Q_PROPERTY(bool showsNoMatch READ showsNoMatch NOTIFY showsNoMatchChanged)
    // The keyboard's row: 0 the New Session row, k the k-th result; -1 none.
    Q_PROPERTY(int pickerSelectionIndex READ pickerSelectionIndex NOTIFY pickerSelectionIndexChanged)
    // The search field has the keyboard. Set by the focus delay of a search and by the field's own focus
    // changes; false whenever the browser is not shown (its field is gone then, even one that had the focus).
    Q_PROPERTY(bool isSearchFieldFocused READ isSearchFieldFocused WRITE setSearchFieldFocused NOTIFY
                   isSearchFieldFocusedChanged)

    // The resume screen.
    Q_PROPERTY(PastSessionSummary resumeSummary READ resumeSummary NOTIFY screenChanged)
    Q_PROPERTY(BranchPanel branchPanel READ branchPanel NOTIFY branchPanelChanged)

    // The new-session picker.
    Q_PROPERTY(QString projectSearchText READ projectSearchText WRITE setProjectSearchText NOTIFY
                   projectSearchTextChanged)
    Q_PROPERTY(ProjectListModel* pickerProjects READ pickerProjects CONSTANT)
    // "noProjects", "noMatch", or empty while there are projects to list (or they are still being read).
    Q_PROPERTY(QString pickerEmptyState READ pickerEmptyState NOTIFY pickerEmptyStateChanged)

    // The project page of selectedProject; null while none is shown.
    Q_PROPERTY(ProjectDetailViewModel* projectPage READ projectPage NOTIFY screenChanged)

    // What Tov did on its own that the user is to hear of (a file of its own set aside), oldest first; the
    // main list shows each above the sessions until the user dismisses it.
    Q_PROPERTY(QStringList notices READ notices NOTIFY noticesChanged)

public:
    using Clock = std::function<QDateTime()>;

    // The sections of the main list, in order.
    enum Section { attentionSection = 0, readySection = 1, workingSection = 2 };
    Q_ENUM(Section)

    static constexpr double attentionHoldTime = 3.0;  // seconds
    // Most results of a search, most recent sessions listed, most projects offered by the picker.
    static constexpr int searchLimit = 20;
    static constexpr int recentLimit = 20;
    static constexpr int recentProjectLimit = 12;

    // The popover's waits; tests shorten them.
    struct Timing {
        std::chrono::milliseconds searchDelay{80};   // after the last change of the search text
        std::chrono::milliseconds focusDelay{100};   // before the search field takes the keyboard
        std::chrono::milliseconds launchCheck{500};  // between checks for a launched session
        int launchChecks = 60;                       // checks before a launch gives up
    };

    // The session-action callbacks. Each is called on the main thread and returns at once.
    std::function<void(TovSession* session)> onFocusSession;
    std::function<void(TovSession* session)> onAllowSession;
    std::function<void(TovSession* session, bool andStop)> onDenySession;
    std::function<void(TovSession* session)> onAlwaysAllowSession;
    std::function<bool(TovSession* session)> hasAlwaysAllowSuggestions;
    // Tells `delivered`, once, whether the text was typed, and if not why.
    std::function<void(TovSession* session, const QString& text, TerminalBridge::Delivered delivered)> onSendText;
    std::function<void(TovSession* session, int optionIndex)> onAnswerQuestion;
    std::function<void(TovSession* session)> onKillSession;
    // The watch follows the launch until its session reports (TerminalBridge::launchClaude).
    std::function<void(const QString& folder, const TerminalBridge::LaunchMode& mode, const AgentLaunchFlags& flags,
                       std::shared_ptr<AgentLaunchWatch> watch)>
        onLaunchClaude;
    std::function<void()> openSettingsWindow;  // may stay empty: the gear then does nothing
    // What the power button does; quits the application when empty.
    std::function<void()> onQuit;

    // No size: 380 x 440 points; the notch passes 420 x 390. The clock (attention hold) defaults to UTC now.
    MenuBarView(SessionManager& sessionManager, DictationService* dictation, std::optional<int> overrideWidth = {},
                std::optional<int> overrideHeight = {}, Clock clock = {}, QObject* parent = nullptr);
    ~MenuBarView() override;

    // The attention rules.
    bool isAttention(const TovSession& session) const;
    QSet<QString> attentionSessionIDs() const;
    bool isWorkingRow(const TovSession& session) const;
    bool isReadyRow(const TovSession& session) const;

    void setTiming(const Timing& timing);

    QString screen() const;
    TovSession* chatSession() const { return m_chatSession; }
    SessionListModel* sessions() const { return m_sessionList.get(); }
    int aliveCount() const;
    int attentionCount() const;
    int readyCount() const;
    int workingCount() const;
    QString activeCountText() const;
    int popoverWidth() const { return m_width; }
    int popoverHeight() const { return m_height; }
    bool focusSearchOnAppear() const { return m_focusSearchOnAppear; }
    bool canOpenSettings() const { return bool(openSettingsWindow); }
    DictationService* dictation() const { return m_dictation; }
    // The row view model of a listed session (tests, the notch).
    SessionRowViewModel* rowOf(const TovSession* session) const;

    // The session browser's state.
    const QString& browserSearchText() const { return m_browserSearchText; }
    const QList<SessionSearchResult>& searchResults() const { return m_searchResults; }
    const QList<SessionSearchResult>& recentSessionResults() const { return m_recentSessionResults; }
    QList<SessionSearchResult> displayedResults() const;
    SearchResultListModel* browserResults() const { return m_browserResults.get(); }
    bool showsNoMatch() const;
    int pickerSelectionIndex() const { return m_pickerSelectionIndex; }
    bool isSearchFieldFocused() const { return m_isSearchFieldFocused; }

    // The resume screen's state.
    const std::optional<SessionSearchResult>& preLaunchSession() const { return m_preLaunchSession; }
    const std::optional<BranchCheckResult>& branchCheck() const { return m_branchCheck; }
    bool isSwitchingBranch() const { return m_isSwitchingBranch; }
    const std::optional<QString>& switchError() const { return m_switchError; }
    PastSessionSummary resumeSummary() const;
    BranchPanel branchPanel() const;

    // The picker's and the project page's state.
    const QList<RecentProject>& recentProjects() const { return m_recentProjects; }
    const QString& projectSearchText() const { return m_projectSearchText; }
    QList<RecentProject> filteredProjects() const;
    ProjectListModel* pickerProjects() const { return m_pickerProjects.get(); }
    QString pickerEmptyState() const;
    const std::optional<RecentProject>& selectedProject() const { return m_selectedProject; }
    ProjectDetailViewModel* projectPage() const { return m_projectPage; }

    QStringList notices() const;
    // The user has read the notice: it leaves the list (here and in every other popover).
    Q_INVOKABLE void dismissNotice(const QString& notice);

    // The main list's header and footer.
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void openBrowser();
    Q_INVOKABLE void openChat(TovSession* session);
    // The session's chat, its permission card showing the held request's detail whole.
    void showPermissionRequest(TovSession* session);
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quit();

    // The session browser. A change of the search text clears the keyboard's row and searches once the
    // text has rested for the search delay; the search runs off the main thread and only the newest
    // text's answer is shown.
    void setBrowserSearchText(const QString& text);
    void setSearchFieldFocused(bool focused);
    Q_INVOKABLE void moveBrowserSelectionUp();
    Q_INVOKABLE void moveBrowserSelectionDown();
    // A row took the keyboard (Tab): the highlight moves to it. A row that is not displayed is ignored.
    Q_INVOKABLE void highlightBrowserRow(int row);
    // Return outside the search field: opens the highlighted row; false (the key goes on) when none is.
    Q_INVOKABLE bool handleBrowserReturn();
    // Return in the search field: opens the highlighted row, the New Session row when none is.
    Q_INVOKABLE void submitSearch();
    Q_INVOKABLE void activateBrowserRow();
    // A displayed result by its position; a live session's chat, else the resume screen.
    Q_INVOKABLE void selectSearchResult(int index);
    void selectSearchResult(const SessionSearchResult& result);
    Q_INVOKABLE void openNewSessionPicker();
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void closeBrowser();

    // The resume screen. Its branch check and switch run git off the main thread; an answer that comes
    // back after the screen moved on to another session is dropped.
    void startBranchCheck(const QString& directory, const std::optional<QString>& branch);
    Q_INVOKABLE void closeResumeScreen();
    Q_INVOKABLE void resumePastSession();
    Q_INVOKABLE void startFreshFromResume();
    Q_INVOKABLE void startBranchSwitch();

    // The new-session picker.
    void setProjectSearchText(const QString& text);
    Q_INVOKABLE void selectProject(int index);
    void selectProject(const RecentProject& project);
    Q_INVOKABLE void closeNewSessionPicker();
    Q_INVOKABLE void clearProjectSearch();
    // Reads the recent projects again (off the main thread); the picker does it each time it is shown.
    void reloadRecentProjects();

    // Starts the agent in the project's folder and opens the chat on a placeholder session, which is
    // handed over to the launched session as soon as it reports itself. When the launch opened no terminal,
    // its command ended first, or the last check passed without word, the placeholder gives way to the
    // project's page, which says so (on the folder's next page when the user left the placeholder).
    void launch(const RecentProject& project, const TerminalBridge::LaunchMode& mode, const AgentLaunchFlags& flags);
    Q_INVOKABLE void closeChat();
    Q_INVOKABLE void closeProject();
    // The chat's stop. A placeholder ends only the session its launch started (a session in its folder
    // that was not alive when it launched, or the session it resumed), never another one there.
    Q_INVOKABLE void killChatSession(TovSession* session);

    // The session's held permission requests changed (the pending store's news).
    void permissionRequestsChanged(const QString& sessionID);

    // Re-evaluates the sections now (the attention hold's timer does it when a hold runs out).
    void refreshSections();

Q_SIGNALS:
    void screenChanged();
    void countsChanged();
    void noticesChanged();
    void canOpenSettingsChanged();
    void browserSearchTextChanged();
    void showsNoMatchChanged();
    void pickerSelectionIndexChanged();
    void isSearchFieldFocusedChanged();
    void branchPanelChanged();
    void projectSearchTextChanged();
    void pickerEmptyStateChanged();

private:
    struct PendingLaunch;
    // A launch whose session never reported, told on its folder's page.
    struct LaunchProblem {
        QString path;
        QString text;
        std::shared_ptr<AgentLaunchWatch> watch;  // for Open in Terminal
    };

    QDateTime now() const;
    std::optional<int> sectionOf(const TovSession& session) const;
    SessionRowViewModel* makeRow(TovSession* session, QObject* parent);
    void scheduleHoldExpiry();
    // Every change of the navigation ends here: tells the screen and runs what a newly shown screen does.
    void navigationChanged();
    void setChatSession(TovSession* session, std::shared_ptr<PendingLaunch> launch = {});
    void setSelectedProject(const std::optional<RecentProject>& project);
    void loadRecentSessions();
    void runSearch();
    void setSearchResults(const QList<SessionSearchResult>& results);
    void setRecentSessionResults(const QList<SessionSearchResult>& results);
    void refreshDisplayedResults();
    void setPickerSelectionIndex(int index);
    void setBranchCheck(const std::optional<BranchCheckResult>& check);
    void finishBranchSwitch(const QString& sessionID, const std::optional<QString>& error, const QString& branch);
    void setRecentProjects(const QList<RecentProject>& projects);
    void refreshPickerProjects();
    void pollForLaunchedSession(std::shared_ptr<PendingLaunch> launch);
    // The launch's session did not report: its page says why.
    void launchFailed(const PendingLaunch& launch);
    // The alive sessions the launch may have started, in registry order.
    QList<TovSession*> launchedCandidates(const PendingLaunch& launch) const;

    SessionManager& m_sessionManager;
    QPointer<DictationService> m_dictation;
    const int m_width;
    const int m_height;
    const Clock m_clock;
    std::unique_ptr<SessionListModel> m_sessionList;
    QTimer m_holdExpiry;

    Timing m_timing;
    QString m_shownScreen;

    QPointer<TovSession> m_chatSession;
    // The launch whose placeholder the chat shows (it keeps the placeholder alive); null otherwise.
    std::shared_ptr<PendingLaunch> m_chatLaunch;

    bool m_showingSessionBrowser = false;
    QString m_browserSearchText;
    QList<SessionSearchResult> m_searchResults;
    QList<SessionSearchResult> m_recentSessionResults;
    std::unique_ptr<SearchResultListModel> m_browserResults;
    bool m_focusSearchOnAppear = false;
    int m_pickerSelectionIndex = -1;
    bool m_isSearchFieldFocused = false;
    QTimer m_searchDelay;
    QTimer m_focusDelay;
    std::unique_ptr<NewestAnswer> m_searches;
    std::unique_ptr<NewestAnswer> m_recentSessionsQuery;

    std::optional<SessionSearchResult> m_preLaunchSession;
    std::optional<BranchCheckResult> m_branchCheck;
    bool m_isSwitchingBranch = false;
    std::optional<QString> m_switchError;

    bool m_showingNewSessionPicker = false;
    QList<RecentProject> m_recentProjects;
    bool m_recentProjectsRead = false;
    QString m_projectSearchText;
    std::unique_ptr<ProjectListModel> m_pickerProjects;
    std::unique_ptr<NewestAnswer> m_recentProjectsQuery;
    std::optional<RecentProject> m_selectedProject;
    QPointer<ProjectDetailViewModel> m_projectPage;
    std::optional<LaunchProblem> m_launchProblem;

    // The chat page: one view model, made once. Its session follows chatSession (a placeholder handed over
    // to its launched session keeps the page's state) and its actions end in the callbacks above, bound to
    // that session.
    Q_PROPERTY(ChatViewModel* chat READ chat CONSTANT)
public:
    ChatViewModel* chat() const { return m_chat.get(); }
private:
    std::unique_ptr<ChatViewModel> makeChat();
    const std::unique_ptr<ChatViewModel> m_chat = makeChat();
};
