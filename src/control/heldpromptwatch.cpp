#include "control/heldpromptwatch.h"

#include "control/screenprompt.h"
#include "control/terminalbridge.h"
#include "core/debuglog.h"
#include "hooks/pendingpermissionstore.h"
#include "sessions/sessionmanager.h"
#include "sessions/tovsession.h"

#include <QPointer>

namespace {

// Looks in a row that must find the prompt gone: one may catch the agent between two drawings.
constexpr int looksToLetGo = 2;

} // namespace

HeldPromptWatch::HeldPromptWatch(PendingPermissionStore& pendingPermissions, SessionManager& sessions,
                                 TerminalBridge& terminals, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent)
    , m_pendingPermissions(pendingPermissions)
    , m_sessions(sessions)
    , m_terminals(terminals)
    , m_interval(interval)
{
    m_timer.setInterval(m_interval);
    connect(&m_timer, &QTimer::timeout, this, &HeldPromptWatch::look);
    connect(&m_pendingPermissions, &PendingPermissionStore::pendingChanged, this, &HeldPromptWatch::follow);
    follow();
}

void HeldPromptWatch::follow()
{
    // Only while requests are held; what was seen of a request goes with it.
    for (auto it = m_goneSeen.begin(); it != m_goneSeen.end();) {
        if (m_pendingPermissions.find(it.key()))
            ++it;
        else
            it = m_goneSeen.erase(it);
    }
    if (m_pendingPermissions.pending().isEmpty())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

void HeldPromptWatch::look()
{
    // A look still under way on a slow machine is not doubled.
    if (m_reading)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QUuid> watched;
    QList<TerminalBridge::Terminal> terminals;
    for (const PendingPermission& request : m_pendingPermissions.pending()) {
        const TovSession* session = m_sessions.findSession(request.event.sessionID);
        if (!session || !TerminalBridge::readsScreens(session->terminalType()))
            continue;
        // The agent draws its prompt as the hook starts; a screen read sooner may not show it yet.
        if (request.receivedAt.msecsTo(now) < m_interval.count())
            continue;
        watched << request.id;
        terminals << TerminalBridge::terminalOf(*session);
    }
    if (watched.isEmpty())
        return;
    m_reading = true;
    const QPointer<HeldPromptWatch> self(this);
    m_terminals.readScreens(terminals, [self, watched](const QList<std::optional<QString>>& screens) {
        if (!self)
            return;
        self->m_reading = false;
        for (qsizetype i = 0; i < watched.size(); ++i)
            self->saw(watched[i], screens[i] && ScreenPrompt::showsInputBox(*screens[i]));
    });
}

void HeldPromptWatch::saw(const QUuid& requestID, bool promptGone)
{
    const PendingPermission* request = m_pendingPermissions.find(requestID);
    if (!request)
        return;
    if (!promptGone) {
        m_goneSeen.remove(requestID);
        return;
    }
    if (++m_goneSeen[requestID] < looksToLetGo)
        return;
    debugLog(QStringLiteral("HeldPromptWatch: the prompt for ") + request->event.toolName.value_or(QStringLiteral("Unknown"))
             + QStringLiteral(" left session ") + request->event.sessionID
             + QStringLiteral("'s terminal: it was answered there"));
    m_pendingPermissions.letGo(QUuid(requestID));
}
