#pragma once

#include "control/terminalbridge.h"
#include "core/agenttool.h"
#include "core/sessionstate.h"
#include "sessions/tovsession.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class DictationService;
class NotificationService;
class SessionManager;
class SoundService;
class TelegramService;

// What the notch's compact views show (how many sessions need the user, the most urgent state, whether any
// session works) and the way out of the notch's popover: its services and its ten session actions, which
// the application delegate fills once, before the controller starts. The summary changes only through
// update(), which the notch controller runs after every hook event. Main thread only.
class NotchViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<TovSession*> sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(int attentionCount READ attentionCount NOTIFY attentionCountChanged)
    Q_PROPERTY(bool hasWorkingSessions READ hasWorkingSessions NOTIFY hasWorkingSessionsChanged)
    // A SessionState (needsPermission or hasQuestion), or undefined when no session needs the user.
    Q_PROPERTY(QVariant mostUrgentState READ mostUrgentStateValue NOTIFY mostUrgentStateChanged)
    // What the compact leading view shows: "exclamationmark" (some session needs permission),
    // "questionmark" (else some has a question), "working" (else some works) or "idle".
    Q_PROPERTY(QString leadingContent READ leadingContent NOTIFY leadingContentChanged)

public:
    // Summarises the registry at once. The notch's own dictation service is created here; the menu-bar
    // popover has another.
    explicit NotchViewModel(SessionManager& sessionManager, QObject* parent = nullptr);
    ~NotchViewModel() override;

    // Recomputes the summary from the registry's alive sessions.
    void update();

    SessionManager& sessionManager() const { return m_sessionManager; }
    DictationService& dictation() const { return *m_dictation; }
    // The alive sessions of the last update, in the registry's order; one the registry has deleted since
    // (its clean-up pass runs between hook events) is left out.
    QList<TovSession*> sessions() const;
    // Alive sessions that need permission or have a question.
    int attentionCount() const { return m_attentionCount; }
    // Some alive session is working or launching.
    bool hasWorkingSessions() const { return m_hasWorkingSessions; }
    // needsPermission before hasQuestion; ready and working never count.
    std::optional<SessionState> mostUrgentState() const { return m_mostUrgentState; }
    QVariant mostUrgentStateValue() const;
    QString leadingContent() const;

    // Handed on to the expanded popover; set by the delegate before the controller starts.
    TelegramService* telegramService = nullptr;
    NotificationService* notificationService = nullptr;
    SoundService* soundService = nullptr;

    // The session actions of the notch's popover and peek card, named and shaped as the menu-bar
    // popover's. Each may be left empty: the action then does nothing.
    std::function<void(TovSession*)> onFocusSession;
    std::function<void(TovSession*)> onAllowSession;
    std::function<void(TovSession*, bool andStop)> onDenySession;
    std::function<void(TovSession*)> onAlwaysAllowSession;
    std::function<bool(TovSession*)> hasAlwaysAllowSuggestions;
    std::function<void(TovSession*, const QString& text, TerminalBridge::Delivered delivered)> onSendText;
    std::function<void(TovSession*, int optionIndex)> onAnswerQuestion;
    std::function<void(TovSession*)> onKillSession;
    // The peek card's request detail was clicked: the session's held request, shown whole where the user
    // can answer it (the popover's chat page).
    std::function<void(TovSession*)> onShowPermissionRequest;
    std::function<void(const QString& path, const TerminalBridge::LaunchMode& mode, const AgentLaunchFlags& flags,
                       std::shared_ptr<AgentLaunchWatch> watch)>
        onLaunchClaude;
    std::function<void()> openSettingsWindow;

Q_SIGNALS:
    void sessionsChanged();
    void attentionCountChanged();
    void hasWorkingSessionsChanged();
    void mostUrgentStateChanged();
    void leadingContentChanged();

private:
    SessionManager& m_sessionManager;
    const std::unique_ptr<DictationService> m_dictation;
    QList<QPointer<TovSession>> m_sessions;
    int m_attentionCount = 0;
    bool m_hasWorkingSessions = false;
    std::optional<SessionState> m_mostUrgentState;
};
