#pragma once

#include "control/terminalbridge.h"
#include "core/agenttool.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

class PendingPermissionStore;
class SessionManager;

// Every action a surface offers on a session, in one place: the popover, the notch, the peek card, the chat
// page and the notification buttons all end here. Each takes the session's id and looks the session up
// again in the registry, so a session no longer listed (or a placeholder that never was) is ignored.
// The permission answers act only while the session needs permission; the registry writes the result.
// They answer the session's held request (its live one), which is the request every surface shows: the
// session carries it (TovSession::heldPermission). Main thread only.
class SessionActions : public QObject
{
    Q_OBJECT

public:
    SessionActions(SessionManager& sessions, PendingPermissionStore& pendingPermissions, TerminalBridge& terminals,
                   QObject* parent = nullptr);

    // The answers to the session's held request go out only after one look at its screen where Tov reads
    // it (kitty, tmux), once the request was held as long as the watch waits before its first look: a prompt
    // gone from there was answered in the terminal, and the agent, which keeps the hook open while the tool
    // it allowed there runs, would ignore them. Then nothing is sent, the request is let go, and the
    // session says so ("Deny not sent: it was answered in the terminal.").
    //
    // Answers the session's held request with allow. With none held (its hook went away: Tov restarted, or
    // the hook's time ran out), presses Return on the agent's own permission prompt in its terminal, only
    // while the terminal shows that prompt for the session's tool and detail with "Yes" selected; the
    // session goes on working once Return was pressed. Otherwise nothing is typed, the terminal comes
    // forward and the session stays as it is, saying why (TovSession::answerNotSentText).
    void allowPermission(const QString& sessionID);
    // Answers it with deny; with `andStop` the agent also stops. With none held, presses Escape on the
    // agent's own prompt under the same condition as allow, after which the agent waits for the user
    // (ready); when the prompt is not on screen nothing is typed, the terminal comes forward and the session
    // waits as it did, saying why.
    void denyPermission(const QString& sessionID, bool andStop);
    // Allows and keeps the request's permission suggestions as rules; a plain allow when it has none.
    void alwaysAllowPermission(const QString& sessionID);
    // Whether the session's held request carries permission suggestions.
    bool hasAlwaysAllowSuggestions(const QString& sessionID) const;
    // The answers of a surface that may outlive what it showed (a desktop notification): they answer the
    // request `requestID` only while it is still the session's held request, and do nothing once it is gone.
    // A null id stands for a prompt shown with no request held: then they act as the answers above only
    // while the session still holds none.
    void allowRequest(const QString& sessionID, const QUuid& requestID);
    void denyRequest(const QString& sessionID, const QUuid& requestID);
    // Types the text, trimmed, into the session's terminal, followed by Return. `delivered` learns, once,
    // whether it was typed, and if not why (the session ended, its terminal could not be reached).
    void sendTextToSession(const QString& sessionID, const QString& text, TerminalBridge::Delivered delivered = {});
    // Brings the session's terminal forward; for a session whose agent another session's agent started with
    // no terminal of its own (a `claude -p` its Bash tool ran), the terminal of the session that started it.
    void focusSession(const QString& sessionID);
    // Picks the option (counted from 0) of the session's pending question; only while it has one, and only
    // while its terminal shows that question's prompt (else the terminal comes forward and the session says
    // why it was not sent).
    void answerQuestion(const QString& sessionID, int optionIndex);
    // Closes the session's terminal tab where it is shown to hold the session's agent, and ends the agent.
    void killSession(const QString& sessionID);
    // Starts the agent in a new terminal window; the watch, when given, follows the launch (TerminalBridge).
    void launchClaude(const QString& directory, const TerminalBridge::LaunchMode& mode, const AgentLaunchFlags& flags,
                      std::shared_ptr<AgentLaunchWatch> watch = {});

private:
    using HeldAnswer = std::function<void(const QUuid& requestID, TovSession* session)>;
    // Sends the answer to the held request `requestID` (`send`), after the look at the screen. The id is
    // a copy: the answer removes the request it would point into.
    void answerHeldRequest(TovSession* session, QUuid requestID, const QString& answer, HeldAnswer send);
    // How far Focus follows a session to the session that started it, and that one to the one that started
    // it: more than any nesting a user means.
    static constexpr int maximumStartingLevels = 8;
    // Whether the session's agent process has a terminal of its own (none when its process is gone).
    static bool hasOwnTerminal(const TovSession& session);
    // Whether the session's held request is the one named (both none counts as the same).
    bool stillHeld(const QString& sessionID, const QUuid& requestID) const;
    // The session, while it still needs permission with no request held: what a key typed into its
    // prompt answered.
    TovSession* answeredInTerminal(const QString& sessionID) const;
    // What becomes of a key typed into the session's permission prompt for the answer: once it went, the
    // answer stands (`stops`: the agent then waits for the user); otherwise the session says why.
    void refuseWithoutWholeText(TovSession& session, const QString& answer);
    TerminalBridge::Delivered answeredByKey(const QString& sessionID, const QString& answer, bool stops);

    SessionManager& m_sessions;
    PendingPermissionStore& m_pendingPermissions;
    TerminalBridge& m_terminals;
};
