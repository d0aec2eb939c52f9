#pragma once

#include "control/dictationservice.h"
#include "control/terminalbridge.h"
#include "core/agenttool.h"
#include "sessions/tovsession.h"
#include "views/chat/chatviewmodel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class SessionListModel;
class SessionManager;
class SessionRowViewModel;

// The session popover's view model: which of its screens shows, the main list's sections and counts by
// the attention rules, and the ten session-action callbacks through which every action leaves. The tray
// popover and the expanded notch panel each make their own, so they share the services but not their
// navigation. Main thread only.
class MenuBarView : public QObject
{
    Q_OBJECT
    // The popover's QML is MenuBarView.qml; its view model goes by this name there.
    QML_NAMED_ELEMENT(MenuBarViewModel)
    QML_UNCREATABLE("made by the application entry")
    // "chat", "resume", "project", "picker", "browser" or "main": the first whose state is set, in this order.
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(TovSession* chatSession READ chatSession NOTIFY screenChanged)
    Q_PROPERTY(QString projectTitle READ projectTitle NOTIFY screenChanged)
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

public:
    using Clock = std::function<QDateTime()>;

    // The sections of the main list, in order.
    enum Section { attentionSection = 0, readySection = 1, workingSection = 2 };
    Q_ENUM(Section)

    static constexpr double attentionHoldTime = 3.0;  // seconds

    // The session-action callbacks. Each is called on the main thread and returns at once.
    std::function<void(TovSession* session)> onFocusSession;
    std::function<void(TovSession* session)> onAllowSession;
    std::function<void(TovSession* session, bool andStop)> onDenySession;
    std::function<void(TovSession* session)> onAlwaysAllowSession;
    std::function<bool(TovSession* session)> hasAlwaysAllowSuggestions;
    std::function<void(TovSession* session, const QString& text)> onSendText;
    std::function<void(TovSession* session, int optionIndex)> onAnswerQuestion;
    std::function<void(TovSession* session)> onKillSession;
    std::function<void(const QString& folder, const TerminalBridge::LaunchMode& mode, const AgentLaunchFlags& flags)>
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

    QString screen() const;
    TovSession* chatSession() const { return m_chatSession; }
    QString projectTitle() const { return m_selectedProjectPath.section(QLatin1Char('/'), -1); }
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

    // The main list's header and footer.
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void openBrowser();
    Q_INVOKABLE void openChat(TovSession* session);
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quit();
    // Back from the screens.
    Q_INVOKABLE void closeChat();
    Q_INVOKABLE void closeBrowser();
    Q_INVOKABLE void closeProject();
    Q_INVOKABLE void closeNewSessionPicker();
    Q_INVOKABLE void closeResumeScreen();
    // The chat's stop: a placeholder hands over the latest live session of its folder.
    Q_INVOKABLE void killChatSession(TovSession* session);
    // Opens the page of a project folder (the picker, the resume screen).
    void selectProject(const QString& path);
    void openNewSessionPicker();

    // The session's held permission requests changed (the pending store's news).
    void permissionRequestsChanged(const QString& sessionID);

    // Re-evaluates the sections now (the attention hold's timer does it when a hold runs out).
    void refreshSections();

Q_SIGNALS:
    void screenChanged();
    void countsChanged();
    void canOpenSettingsChanged();

private:
    QDateTime now() const;
    std::optional<int> sectionOf(const TovSession& session) const;
    SessionRowViewModel* makeRow(TovSession* session, QObject* parent);
    void scheduleHoldExpiry();
    void setChatSession(TovSession* session);

    SessionManager& m_sessionManager;
    QPointer<DictationService> m_dictation;
    const int m_width;
    const int m_height;
    const Clock m_clock;
    std::unique_ptr<SessionListModel> m_sessionList;
    QTimer m_holdExpiry;

    QPointer<TovSession> m_chatSession;
    QString m_selectedProjectPath;
    bool m_showingSessionBrowser = false;
    bool m_showingNewSessionPicker = false;
    bool m_showingResumeScreen = false;
    bool m_focusSearchOnAppear = false;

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
