#pragma once

#include "control/terminalbridge.h"
#include "core/agenttool.h"

#include <QObject>
#include <QString>

class PendingPermissionStore;
class SessionManager;

// Every action a surface offers on a session, in one place: the popover, the notch, the peek card, the chat
// page and the notification buttons all end here. Each takes the session's id and looks the session up
// again in the registry, so a session no longer listed (or a placeholder that never was) is ignored.
// The permission answers act only while the session needs permission; the registry writes the result.
// Main thread only.
class SessionActions : public QObject
{
    Q_OBJECT

public:
    SessionActions(SessionManager& sessions, PendingPermissionStore& pendingPermissions, TerminalBridge& terminals,
                   QObject* parent = nullptr);

    // Answers the session's oldest held request with allow; with none held, presses Return in its terminal.
    void allowPermission(const QString& sessionID);
    // Answers it with deny; with `andStop` the agent also stops. With none held nothing is sent.
    void denyPermission(const QString& sessionID, bool andStop);
    // Allows and keeps the request's permission suggestions as rules; a plain allow when it has none.
    void alwaysAllowPermission(const QString& sessionID);
    // Whether the session's oldest held request carries permission suggestions.
    bool hasAlwaysAllowSuggestions(const QString& sessionID) const;
    // Types the text, trimmed, into the session's terminal, followed by Return.
    void sendTextToSession(const QString& sessionID, const QString& text);
    void focusSession(const QString& sessionID);
    // Picks the option (counted from 0) of the session's pending question; only while it has one.
    void answerQuestion(const QString& sessionID, int optionIndex);
    // Closes the session's terminal tab, then ends its agent.
    void killSession(const QString& sessionID);
    void launchClaude(const QString& directory, const TerminalBridge::LaunchMode& mode, const AgentLaunchFlags& flags);

private:
    SessionManager& m_sessions;
    PendingPermissionStore& m_pendingPermissions;
    TerminalBridge& m_terminals;
};
