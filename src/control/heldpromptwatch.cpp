#include "control/heldpromptwatch.h"

#include "control/screenprompt.h"
#include "control/terminalbridge.h"
#include "core/debuglog.h"
#include "hooks/pendingpermissionstore.h"
#include "sessions/sessionmanager.h"
#include "sessions/tovsession.h"

#include <QPointer>

namespace {

// Looks in a row that must find the input box: one may catch the agent between two drawings.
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
    for (auto it = m_inputBoxSeen.begin(); it != m_inputBoxSeen.end();) {
        if (m_pendingPermissions.find(it.key()))
            ++it;
        else
            it = m_inputBoxSeen.erase(it);
    }
    if (m_pendingPermissions.pending().isEmpty())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

void HeldPromptWatch::look()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<PendingPermission> held = m_pendingPermissions.pending();
    for (const PendingPermission& request : held) {
        const TovSession* session = m_sessions.findSession(request.event.sessionID);
        if (!session || m_reading.contains(request.id))
            continue;
        const std::optional<QString> type = session->terminalType();
        if (type != QLatin1String("kitty") && type != QLatin1String("tmux"))
            continue;
        // The agent draws its prompt as the hook starts; a screen read sooner may not show it yet.
        if (request.receivedAt.msecsTo(now) < m_interval.count())
            continue;
        m_reading.insert(request.id);
        const QPointer<HeldPromptWatch> self(this);
        m_terminals.readScreen(TerminalBridge::terminalOf(*session),
                               [self, id = request.id](const std::optional<QString>& screen) {
                                   if (!self)
                                       return;
                                   self->m_reading.remove(id);
                                   self->saw(id, screen && ScreenPrompt::showsInputBox(*screen));
                               });
    }
}

void HeldPromptWatch::saw(const QUuid& requestID, bool inputBox)
{
    const PendingPermission* request = m_pendingPermissions.find(requestID);
    if (!request)
        return;
    if (!inputBox) {
        m_inputBoxSeen.remove(requestID);
        return;
    }
    if (++m_inputBoxSeen[requestID] < looksToLetGo)
        return;
    debugLog(QStringLiteral("HeldPromptWatch: the prompt for ") + request->event.toolName.value_or(QStringLiteral("Unknown"))
             + QStringLiteral(" left session ") + request->event.sessionID
             + QStringLiteral("'s terminal: it was answered there"));
    m_pendingPermissions.letGo(QUuid(requestID));
}
