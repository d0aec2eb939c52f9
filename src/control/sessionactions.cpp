#include "control/sessionactions.h"

#include "control/heldpromptwatch.h"
#include "core/debuglog.h"
#include "hooks/pendingpermissionstore.h"
#include "platform/processinfo.h"
#include "sessions/sessionmanager.h"
#include "sessions/tovsession.h"

#include <QPointer>

namespace {

// The permission prompt the session waits on, as the agent draws it in its terminal (paths relative to the
// folder it works in), with the request's whole text; none when Tov does not have that text whole.
std::optional<ScreenPrompt::Permission> shownPermission(const TovSession& session)
{
    if (!session.permissionTextWhole() || !session.permissionToolText())
        return std::nullopt;
    return ScreenPrompt::Permission{session.permissionToolName().value_or(QString()),
                                    session.permissionToolText().value_or(QString()), session.cwd().value_or(QString())};
}

// Why keys cannot answer a request whose whole text Tov does not have: "Tov does not have this request's
// whole command".
QString noWholeTextReason(const TovSession& session)
{
    const QString tool = session.permissionToolName().value_or(QString());
    const QString what = tool == QLatin1String("Bash")                                      ? QStringLiteral("command")
                       : tool == QLatin1String("WebFetch")                                  ? QStringLiteral("address")
                       : QStringList{QStringLiteral("Write"), QStringLiteral("Edit"), QStringLiteral("MultiEdit"),
                                     QStringLiteral("Read"), QStringLiteral("NotebookEdit")}.contains(tool)
                           ? QStringLiteral("path")
                           : QStringLiteral("text");
    return QStringLiteral("Tov does not have this request's whole ") + what;
}

// What a surface says of an answer that did not go: "Allow not sent: Claude Code's prompt for it is not on
// screen."
QString notSentSentence(const QString& answer, const QString& reason)
{
    return answer + QStringLiteral(" not sent: ") + reason + QLatin1Char('.');
}

} // namespace

SessionActions::SessionActions(SessionManager& sessions, PendingPermissionStore& pendingPermissions,
                               TerminalBridge& terminals, QObject* parent)
    : QObject(parent)
    , m_sessions(sessions)
    , m_pendingPermissions(pendingPermissions)
    , m_terminals(terminals)
{
}

void SessionActions::allowPermission(const QString& sessionID)
{
    TovSession* session = m_sessions.findSession(sessionID);
    if (!session || session->state() != SessionState::needsPermission)
        return;
    if (const PendingPermission* request = m_pendingPermissions.heldRequest(sessionID)) {
        answerHeldRequest(session, request->id, QStringLiteral("Allow"), [this](const QUuid& id, TovSession* held) {
            m_pendingPermissions.resolve(id, PermissionDecision::allow);
            m_sessions.applyPermissionAnswer(held, false);
        });
        return;
    }
    // Return approves what the agent's prompt shows: only a prompt that shows the whole text Tov has.
    const std::optional<ScreenPrompt::Permission> shown = shownPermission(*session);
    if (!shown) {
        refuseWithoutWholeText(*session, QStringLiteral("Allow"));
        return;
    }
    m_terminals.allowShownPermission(TerminalBridge::terminalOf(*session), *shown,
                                     answeredByKey(sessionID, QStringLiteral("Allow"), false));
}

// Keys cannot answer it: the log and the row say why, and the user answers in the terminal.
void SessionActions::refuseWithoutWholeText(TovSession& session, const QString& answer)
{
    const QString reason = noWholeTextReason(session);
    debugLog(QStringLiteral("SessionActions: ") + answer + QStringLiteral(" not sent — ") + reason);
    m_sessions.noteAnswerNotSent(&session, notSentSentence(answer, reason));
}

TerminalBridge::Delivered SessionActions::answeredByKey(const QString& sessionID, const QString& answer, bool stops)
{
    const QPointer<SessionActions> self(this);
    return [self, sessionID, answer, stops](const TerminalBridge::Delivery& delivery) {
        if (!self)
            return;
        TovSession* answered = self->answeredInTerminal(sessionID);
        if (!answered)
            return;
        if (delivery.sent)
            self->m_sessions.applyPermissionAnswer(answered, stops);
        else
            self->m_sessions.noteAnswerNotSent(answered, notSentSentence(answer, delivery.notSentBecause));
    };
}

TovSession* SessionActions::answeredInTerminal(const QString& sessionID) const
{
    TovSession* session = m_sessions.findSession(sessionID);
    if (!session || session->state() != SessionState::needsPermission || m_pendingPermissions.heldRequest(sessionID))
        return nullptr;
    return session;
}

void SessionActions::denyPermission(const QString& sessionID, bool andStop)
{
    TovSession* session = m_sessions.findSession(sessionID);
    if (!session || session->state() != SessionState::needsPermission)
        return;
    if (const PendingPermission* request = m_pendingPermissions.heldRequest(sessionID)) {
        answerHeldRequest(session, request->id, QStringLiteral("Deny"), [this, andStop](const QUuid& id, TovSession* held) {
            if (andStop)
                m_pendingPermissions.interrupt(id);
            else
                m_pendingPermissions.resolve(id, PermissionDecision::deny);
            m_sessions.applyPermissionAnswer(held, andStop);
        });
        return;
    }
    // Escape declines the tool use and stops the turn, whichever deny was asked for. Unsent, the session
    // waits as it did and says why; a prompt that has gone from the agent's screen is let go of by the
    // transcript reader, which sees what became of it.
    const std::optional<ScreenPrompt::Permission> shown = shownPermission(*session);
    if (!shown) {
        refuseWithoutWholeText(*session, QStringLiteral("Deny"));
        return;
    }
    m_terminals.declineShownPermission(TerminalBridge::terminalOf(*session), *shown,
                                       answeredByKey(sessionID, QStringLiteral("Deny"), true));
}

void SessionActions::alwaysAllowPermission(const QString& sessionID)
{
    TovSession* session = m_sessions.findSession(sessionID);
    if (!session || session->state() != SessionState::needsPermission)
        return;
    const PendingPermission* request = m_pendingPermissions.heldRequest(sessionID);
    if (!request || !request->event.permissionSuggestions || request->event.permissionSuggestions->isEmpty()) {
        allowPermission(sessionID);
        return;
    }
    QList<QJsonObject> rules;
    for (const AnyCodableMap& suggestion : *request->event.permissionSuggestions)
        rules.append(toJsonObject(suggestion));
    answerHeldRequest(session, request->id, QStringLiteral("Always Allow"), [this, rules](const QUuid& id, TovSession* held) {
        m_pendingPermissions.resolveAlwaysAllow(id, rules);
        m_sessions.applyPermissionAnswer(held, false);
    });
}

void SessionActions::answerHeldRequest(TovSession* session, QUuid requestID, const QString& answer, HeldAnswer send)
{
    // The agent draws its prompt as the hook starts: a screen read sooner than the watch reads one may not
    // show it yet, and nobody answered it in the terminal so soon.
    const PendingPermission* request = m_pendingPermissions.find(requestID);
    const bool justAsked = request
        && request->receivedAt.msecsTo(QDateTime::currentDateTimeUtc()) < HeldPromptWatch::defaultInterval.count();
    if (!TerminalBridge::readsScreens(session->terminalType()) || justAsked) {
        send(requestID, session);
        return;
    }
    const QPointer<SessionActions> self(this);
    m_terminals.readScreen(
        TerminalBridge::terminalOf(*session),
        [self, sessionID = session->id(), requestID, answer, send = std::move(send)](const std::optional<QString>& screen) {
            if (!self)
                return;
            TovSession* held = self->m_sessions.findSession(sessionID);
            const PendingPermission* request = self->m_pendingPermissions.heldRequest(sessionID);
            // Answered or let go meanwhile (a second press, the watch, the agent going on): nothing to send.
            if (!held || held->state() != SessionState::needsPermission || !request || request->id != requestID)
                return;
            // The agent keeps the hook open while the tool it was allowed in the terminal runs, and would
            // ignore the answer; a prompt kept above a draft in the input box still waits for it.
            if (screen && ScreenPrompt::showsInputBox(*screen)) {
                debugLog(QStringLiteral("SessionActions: ") + answer + QStringLiteral(" not sent — the prompt for ")
                         + request->event.toolName.value_or(QStringLiteral("Unknown")) + QStringLiteral(" left session ")
                         + sessionID + QStringLiteral("'s terminal: it was answered there"));
                self->m_pendingPermissions.letGo(requestID);
                self->m_sessions.noteAnswerNotSent(held, notSentSentence(answer, QStringLiteral("it was answered in the terminal")));
                return;
            }
            send(requestID, held);
        });
}

bool SessionActions::hasAlwaysAllowSuggestions(const QString& sessionID) const
{
    return m_pendingPermissions.hasSuggestions(sessionID);
}

bool SessionActions::stillHeld(const QString& sessionID, const QUuid& requestID) const
{
    const PendingPermission* request = m_pendingPermissions.heldRequest(sessionID);
    return request ? request->id == requestID : requestID.isNull();
}

void SessionActions::allowRequest(const QString& sessionID, const QUuid& requestID)
{
    if (stillHeld(sessionID, requestID))
        allowPermission(sessionID);
}

void SessionActions::denyRequest(const QString& sessionID, const QUuid& requestID)
{
    if (stillHeld(sessionID, requestID))
        denyPermission(sessionID, false);
}

void SessionActions::sendTextToSession(const QString& sessionID, const QString& text,
                                       TerminalBridge::Delivered delivered)
{
    const auto notSent = [&delivered](const QString& reason) {
        if (delivered)
            delivered({false, reason});
    };
    debugLog(QStringLiteral("sendTextToSession called: id=") + sessionID + QStringLiteral(" text=") + text);
    TovSession* session = m_sessions.findSession(sessionID);
    if (!session) {
        debugLog(QStringLiteral("sendTextToSession: session not found"));
        notSent(QStringLiteral("this session is no longer listed"));
        return;
    }
    if (!session->isAlive()) {
        debugLog(QStringLiteral("sendTextToSession: session not alive"));
        notSent(QStringLiteral("this session has ended"));
        return;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        debugLog(QStringLiteral("sendTextToSession: text empty after trim"));
        notSent(QStringLiteral("there is nothing to send"));
        return;
    }
    debugLog(QStringLiteral("sendTextToSession: calling terminalBridge.sendText"));
    m_terminals.sendText(*session, trimmed, std::move(delivered));
}

void SessionActions::focusSession(const QString& sessionID)
{
    TovSession* session = m_sessions.findSession(sessionID);
    if (!session)
        return;
    // An agent that another session's agent ran from its tool (`claude -p`) has no terminal of its own: the
    // terminal of the session that started it shows what it does, as that session's tool output.
    for (int level = 0; level < maximumStartingLevels; ++level) {
        const std::optional<StartingSession>& startedBy = session->startedBy();
        TovSession* starting = startedBy ? m_sessions.findSession(startedBy->id) : nullptr;
        if (!starting || !starting->isAlive() || hasOwnTerminal(*session))
            break;
        debugLog(QStringLiteral("SessionActions: session %1 has no terminal of its own; focusing that of session %2, which started it")
                     .arg(session->id(), starting->id()));
        session = starting;
    }
    m_terminals.focus(*session);
}

bool SessionActions::hasOwnTerminal(const TovSession& session)
{
    const std::optional<ProcessInfo::TerminalPlace> place =
        session.pid() ? ProcessInfo::terminalPlace(*session.pid()) : std::nullopt;
    return place && place->terminal != 0;
}

void SessionActions::answerQuestion(const QString& sessionID, int optionIndex)
{
    TovSession* session = m_sessions.findSession(sessionID);
    if (!session || session->state() != SessionState::hasQuestion)
        return;
    // The question every surface shows: the first.
    ScreenPrompt::Question question;
    if (session->questions() && !session->questions()->isEmpty()) {
        const HookEvent::Question& first = session->questions()->first();
        question.text = first.question;
        for (const HookEvent::QuestionOption& option : first.options.value_or(QList<HookEvent::QuestionOption>()))
            question.options << option.label;
    }
    const QPointer<SessionActions> self(this);
    m_terminals.answerShownQuestion(
        TerminalBridge::terminalOf(*session), question, optionIndex,
        [self, sessionID](const TerminalBridge::Delivery& delivery) {
            if (!self)
                return;
            TovSession* asking = self->m_sessions.findSession(sessionID);
            if (asking && delivery.sent)
                self->m_sessions.noteAnswerDelivered(asking);
            else if (asking && asking->state() == SessionState::hasQuestion)
                self->m_sessions.noteAnswerNotSent(asking, notSentSentence(QStringLiteral("Answer"),
                                                                           delivery.notSentBecause));
        });
}

void SessionActions::killSession(const QString& sessionID)
{
    TovSession* session = m_sessions.findSession(sessionID);
    if (!session)
        return;
    // The tab closes only where it is shown to hold this agent (closeTab knows the agent as it stands now,
    // before it is ended); otherwise only the agent's own process ends, and whatever else runs in the pane
    // or window it names (the user's shell, another agent) is left alone.
    m_terminals.closeTab(*session);
    m_sessions.killSession(session);
}

void SessionActions::launchClaude(const QString& directory, const TerminalBridge::LaunchMode& mode,
                                  const AgentLaunchFlags& flags, std::shared_ptr<AgentLaunchWatch> watch)
{
    m_terminals.launchClaude(directory, mode, flags, std::nullopt, std::move(watch));
}
