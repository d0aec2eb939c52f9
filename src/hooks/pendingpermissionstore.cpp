/*
 * Holds hook permission requests open on their own TCP connections until the user answers one,
 * then writes the decision JSON back on that connection and closes the other requests of the same
 * session as stale. Requests are also dropped without an answer, through autoDismiss, in several
 * cases: a failed or cancelled connection, a peer that ends its stream, an agent process that
 * exits, the age limit, or a session whose requests became moot. Every removal takes the request
 * out of m_pending before any signal is emitted, so slots only ever see the store after the
 * change. The pendingChanged signal feeds watchAgents, which keeps the set of watched agent
 * processes in step with the held requests.
 */
#include "hooks/pendingpermissionstore.h"

#include "core/debuglog.h"
#include "hooks/httphookserver.h"
#include "platform/tcpconnection.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>

namespace {

// Requests that name no tool are logged under the given fallback.
QString toolOf(const HookEvent& event, const QString& fallback)
{
    return event.toolName.value_or(fallback);
}

} // namespace

QString rawValue(PermissionDecision decision)
{
    // Any value other than allow is written as deny.
    return decision == PermissionDecision::allow ? QStringLiteral("allow") : QStringLiteral("deny");
}

std::optional<PermissionDecision> permissionDecisionFromText(QStringView text)
{
    // Only the exact, case-sensitive words match; anything else, the empty text included, gives no
    // decision.
    if (text == u"allow")
        return PermissionDecision::allow;
    if (text == u"deny")
        return PermissionDecision::deny;
    return std::nullopt;
}

PendingPermissionStore::PendingPermissionStore(Clock clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock))
{
    // The sweep starts as soon as the store exists; cancelAll is the only place it is stopped.
    m_livenessTimer.setInterval(sweepInterval);
    connect(&m_livenessTimer, &QTimer::timeout, this, &PendingPermissionStore::sweep);
    m_livenessTimer.start();
    // Every change to the held list recomputes which agent processes to watch.
    connect(this, &PendingPermissionStore::pendingChanged, this, &PendingPermissionStore::watchAgents);
    // An exited process is reported by pid, and every request of that agent is then dropped.
    connect(&m_agents, &ProcessExitWatch::exited, this, &PendingPermissionStore::letGoOfAgent);
}

PendingPermissionStore::~PendingPermissionStore() = default;

QString PendingPermissionStore::decisionJSON(const QString& behavior, const QJsonObject& extra)
{
    // The keys of extra are inserted after behavior, so an extra "behavior" key would replace it.
    QJsonObject decision{{QStringLiteral("behavior"), behavior}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        decision.insert(it.key(), it.value());
    const QJsonObject output{{QStringLiteral("hookEventName"), QStringLiteral("PermissionRequest")},
                             {QStringLiteral("decision"), decision}};
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("hookSpecificOutput"), output}}).toJson(QJsonDocument::Compact));
}

void PendingPermissionStore::add(const HookEvent& event, std::shared_ptr<TcpConnection> connection)
{
    const PendingPermission request{QUuid::createUuid(), event, std::move(connection), m_clock()};
    // The session's oldest requests make room: a newer request means the agent no longer waits on them.
    QList<QUuid> held;
    for (const PendingPermission& older : std::as_const(m_pending))
        if (older.event.sessionID == event.sessionID)
            held.append(older.id);
    // Enough of the session's oldest requests are closed so that, with the new one, at most
    // maximumHeldPerSession remain. With the bound at 1 and 2 already held, 2 - 1 + 1 = 2 are
    // closed, oldest first, because m_pending keeps arrival order.
    const qsizetype staleCount = std::max<qsizetype>(0, held.size() - maximumHeldPerSession + 1);
    for (qsizetype i = 0; i < staleCount; ++i)
        closeStale(held[i]);
    // The capacity check comes after the stale ones are closed, so room they free counts for the
    // new request.
    if (m_pending.size() >= maximumHeld) {
        // An empty answer is no decision: the hook prints nothing and the agent asks in its terminal.
        HTTPHookServer::sendResponse(request.connection, QStringLiteral("200 OK"), QStringLiteral("{}"));
        // closeStale emits nothing; when the new request is refused, this is the only place that
        // reports the stale closings.
        if (staleCount > 0) {
            emit pendingChanged();
            emit sessionPendingChanged(event.sessionID);
        }
        debugLog(QStringLiteral("PendingPermissionStore: not holding ") + toolOf(event, QStringLiteral("unknown"))
                 + QStringLiteral(" (pending: ") + QString::number(m_pending.size()) + QLatin1Char(')'));
        return;
    }
    // Appending keeps m_pending in arrival order, which heldRequest and the stale count rely on.
    m_pending.append(request);
    emit pendingChanged();
    emit sessionPendingChanged(event.sessionID);
    // Watching starts only once the request is in the list, so an early peerGone can find its id.
    watchConnection(request.connection, request.id);
    debugLog(QStringLiteral("PendingPermissionStore: added ") + toolOf(event, QStringLiteral("unknown"))
             + QStringLiteral(" (pending: ") + QString::number(m_pending.size()) + QLatin1Char(')'));
}

void PendingPermissionStore::watchConnection(const std::shared_ptr<TcpConnection>& connection, const QUuid& id)
{
    // These run on the connection's I/O thread and touch nothing of the store there.
    const QPointer<PendingPermissionStore> store(this);
    // Posting to the application object runs autoDismiss on the main thread; the QPointer check
    // skips it when the store is already gone. A late post for an id that was already answered
    // finds nothing and does nothing.
    auto dismissOnMainThread = [store, id] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [store, id] {
                if (store)
                    store->autoDismiss(id, DropReason::peerGone);
            },
            Qt::QueuedConnection);
    };
    // A failed or cancelled connection includes the one cancelled here by closeStale or
    // autoDismiss; the autoDismiss that follows then finds no id.
    connection->setStateHandler([dismissOnMainThread](TcpConnection::State state, std::error_code) {
        if (state == TcpConnection::State::failed || state == TcpConnection::State::cancelled)
            dismissOnMainThread();
    });
    // The peer sends nothing after its request; a byte that comes anyway is dropped, while the end of
    // its stream (it closed its sending side or went away) means nobody waits for the answer any more.
    auto watchNextByte = std::make_shared<std::function<void(const std::shared_ptr<TcpConnection>&)>>();
    *watchNextByte = [store, dismissOnMainThread, weakWatch = std::weak_ptr(watchNextByte)](
                         const std::shared_ptr<TcpConnection>& connection) {
        // The receive callback holds the only strong reference to the watch function, which itself
        // keeps only a weak one. The function therefore lives exactly as long as a receive is
        // waiting, and the two never keep each other alive.
        connection->receive(1, 1, [store, dismissOnMainThread, watch = weakWatch.lock(),
                                   weak = std::weak_ptr(connection)](QByteArray, bool isComplete,
                                                                     std::error_code error) {
            if (isComplete || error) {
                dismissOnMainThread();
                return;
            }
            // The next byte is awaited only while the connection, the store and the watch all
            // still exist; otherwise the chain ends quietly.
            if (auto connection = weak.lock(); connection && store && watch)
                (*watch)(connection);
        });
    };
    (*watchNextByte)(connection);
}

void PendingPermissionStore::sweep()
{
    const QDateTime now = m_clock();
    QList<std::pair<QUuid, DropReason>> dropped;
    // Ids are gathered first and dismissed afterwards, because autoDismiss removes items from
    // m_pending and emits signals while it runs.
    for (const PendingPermission& request : std::as_const(m_pending)) {
        const auto state = request.connection->state();
        if (state == TcpConnection::State::failed || state == TcpConnection::State::cancelled)
            dropped.append({request.id, DropReason::peerGone});
        else if (request.receivedAt.msecsTo(now) > maximumAgeMs)
            dropped.append({request.id, DropReason::expired});
    }
    for (const auto& [id, reason] : std::as_const(dropped))
        autoDismiss(id, reason);
}

void PendingPermissionStore::autoDismiss(const QUuid& id, DropReason reason)
{
    const qsizetype index = indexOf(id);
    // A request already answered, dismissed or closed is ignored, so duplicate or late dismissals
    // are harmless.
    if (index < 0)
        return;
    // The request is taken out by value, so it stays usable after it leaves the list and while the
    // signals run.
    const PendingPermission request = m_pending.takeAt(index);
    // Nobody will answer it: closing the connection frees the socket and lets the hook script exit.
    request.connection->cancel();
    emit pendingChanged();
    emit sessionPendingChanged(request.event.sessionID);
    emit resolved(request.event, ResolutionOutcome::unknown);
    debugLog(QStringLiteral("PendingPermissionStore: auto-dismissed ") + toolOf(request.event, QStringLiteral("Unknown"))
             + QStringLiteral(" (remaining: ") + QString::number(m_pending.size()) + QLatin1Char(')'));
    // Only the agent ends its hook early, and only when it no longer waits: a request it still waits for is
    // kept open to the end, also when the user answers in the terminal. A hook that ends at the time limit
    // timed out instead.
    const bool timedOut = request.receivedAt.msecsTo(m_clock()) >= maximumAgeMs - timeLimitSlackMs;
    // The expired and moot reasons emit only resolved.
    if ((reason == DropReason::peerGone || reason == DropReason::agentGone) && !timedOut)
        emit abandoned(request.event);
    else if (reason == DropReason::answeredInTerminal)
        emit answeredInTerminal(request.event);
}

void PendingPermissionStore::watchAgents()
{
    QSet<qint64> agents;
    for (const PendingPermission& request : std::as_const(m_pending)) {
        if (request.event.pid)
            agents.insert(*request.event.pid);
    }
    // Only the differences between the old set and the new one are unwatched or watched, so a pid
    // shared by several requests is watched once.
    for (const qint64 pid : std::as_const(m_watchedAgents)) {
        if (!agents.contains(pid))
            m_agents.unwatch(pid);
    }
    for (const qint64 pid : std::as_const(agents)) {
        if (!m_watchedAgents.contains(pid))
            m_agents.watch(pid);
    }
    m_watchedAgents = agents;
}

void PendingPermissionStore::letGoOfAgent(qint64 pid)
{
    // The pid is forgotten first, so the watchAgents run that follows each dismissal does not
    // unwatch a process that has already ended.
    m_watchedAgents.remove(pid);
    QList<QUuid> ids;
    for (const PendingPermission& request : std::as_const(m_pending))
        if (request.event.pid == pid)
            ids.append(request.id);
    for (const QUuid& id : std::as_const(ids)) {
        // Each id is looked up again, because the signals of an earlier dismissal may already have
        // removed a later request.
        const PendingPermission* request = find(id);
        if (!request)
            continue;
        debugLog(QStringLiteral("PendingPermissionStore: the agent (pid %1) asking for %2 has ended")
                     .arg(QString::number(pid), toolOf(request->event, QStringLiteral("Unknown"))));
        autoDismiss(id, DropReason::agentGone);
    }
}

void PendingPermissionStore::letGo(const QUuid& id)
{
    autoDismiss(id, DropReason::answeredInTerminal);
}

void PendingPermissionStore::resolve(const QUuid& id, PermissionDecision decision)
{
    const QString behavior = rawValue(decision);
    answer(id, decisionJSON(behavior),
           decision == PermissionDecision::allow ? ResolutionOutcome::allowed : ResolutionOutcome::denied,
           [&behavior](const QString& tool, int remaining) {
               return QStringLiteral("PendingPermissionStore: resolved ") + behavior + QStringLiteral(" for ") + tool
                   + QStringLiteral(" (remaining: ") + QString::number(remaining) + QLatin1Char(')');
           });
}

void PendingPermissionStore::interrupt(const QUuid& id)
{
    // The interrupt flag and message travel in the decision object beside the deny behavior.
    const QJsonObject extra{{QStringLiteral("interrupt"), true},
                            {QStringLiteral("message"), QStringLiteral("Stopped by user from Tov")}};
    answer(id, decisionJSON(rawValue(PermissionDecision::deny), extra), ResolutionOutcome::denied,
           [](const QString& tool, int remaining) {
               return QStringLiteral("PendingPermissionStore: interrupted ") + tool + QStringLiteral(" (remaining: ")
                   + QString::number(remaining) + QLatin1Char(')');
           });
}

void PendingPermissionStore::resolveAlwaysAllow(const QUuid& id, const QList<QJsonObject>& rules)
{
    QJsonArray permissions;
    for (const QJsonObject& rule : rules)
        permissions.append(rule);
    // The rules are sent in the order given, as the array "updatedPermissions".
    answer(id, decisionJSON(rawValue(PermissionDecision::allow), {{QStringLiteral("updatedPermissions"), permissions}}),
           ResolutionOutcome::allowed, [count = rules.size()](const QString& tool, int) {
               return QStringLiteral("PendingPermissionStore: resolved with ") + QString::number(count)
                   + QStringLiteral(" always-allow rules for ") + tool;
           });
}

void PendingPermissionStore::answer(const QUuid& id, const QString& body, ResolutionOutcome outcome,
                                    const std::function<QString(const QString& tool, int remaining)>& logLine)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    // The request is taken out before it is answered, so no path can answer it twice.
    const PendingPermission request = m_pending.takeAt(index);
    HTTPHookServer::sendResponse(request.connection, QStringLiteral("200 OK"), body);
    // Once the live request is answered, every other request the session still holds is closed
    // without an answer.
    cleanupStale(request.event.sessionID, request.id);
    emit pendingChanged();
    emit sessionPendingChanged(request.event.sessionID);
    emit resolved(request.event, outcome);
    debugLog(logLine(toolOf(request.event, QStringLiteral("Unknown")), int(m_pending.size())));
}

void PendingPermissionStore::cleanupStale(const QString& sessionID, const QUuid& keptID)
{
    QList<QUuid> stale;
    for (const PendingPermission& request : std::as_const(m_pending))
        if (request.event.sessionID == sessionID && request.id != keptID)
            stale.append(request.id);
    for (const QUuid& id : std::as_const(stale))
        closeStale(id);
}

void PendingPermissionStore::closeStale(const QUuid& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    const PendingPermission request = m_pending.takeAt(index);
    debugLog(QStringLiteral("PendingPermissionStore: cleaning up stale ") + toolOf(request.event, QStringLiteral("Unknown"))
             + QStringLiteral(" for session ") + request.event.sessionID);
    request.connection->cancel();
}

void PendingPermissionStore::dismissAll(const QString& sessionID)
{
    QList<QUuid> ids;
    for (const PendingPermission& request : std::as_const(m_pending))
        if (request.event.sessionID == sessionID)
            ids.append(request.id);
    for (const QUuid& id : std::as_const(ids))
        autoDismiss(id, DropReason::moot);
}

void PendingPermissionStore::dismissFinished(const HookEvent& toolUse)
{
    // The request carries no tool-use id: the tool and what it acts on, whole (two long commands may start
    // alike), tell the use apart from others of the same turn that needed no permission.
    QList<QUuid> ids;
    for (const PendingPermission& request : std::as_const(m_pending))
        if (request.event.sessionID == toolUse.sessionID && request.event.toolName == toolUse.toolName
            && request.event.toolText == toolUse.toolText && request.event.toolDetail == toolUse.toolDetail)
            ids.append(request.id);
    for (const QUuid& id : std::as_const(ids))
        autoDismiss(id, DropReason::moot);
}

const PendingPermission* PendingPermissionStore::heldRequest(const QString& sessionID) const
{
    // The list is searched from its end, so the newest request of the session is the one returned.
    for (auto it = m_pending.crbegin(); it != m_pending.crend(); ++it)
        if (it->event.sessionID == sessionID)
            return &*it;
    return nullptr;
}

const PendingPermission* PendingPermissionStore::find(const QUuid& id) const
{
    const qsizetype index = indexOf(id);
    return index < 0 ? nullptr : &m_pending[index];
}

bool PendingPermissionStore::hasSuggestions(const QString& sessionID) const
{
    const PendingPermission* request = heldRequest(sessionID);
    // A missing suggestion list and an empty one both count as none.
    return request && request->event.permissionSuggestions && !request->event.permissionSuggestions->isEmpty();
}

void PendingPermissionStore::cancelAll()
{
    m_livenessTimer.stop();
    // The list is emptied first, so anything the cancels trigger sees an empty store; no resolved,
    // abandoned or answeredInTerminal signal is sent.
    const QList<PendingPermission> held = std::exchange(m_pending, {});
    QSet<QString> sessions;
    for (const PendingPermission& request : held) {
        request.connection->cancel();
        sessions.insert(request.event.sessionID);
    }
    // pendingChanged is emitted only if something was actually held.
    if (!held.isEmpty())
        emit pendingChanged();
    for (const QString& sessionID : std::as_const(sessions))
        emit sessionPendingChanged(sessionID);
}

qsizetype PendingPermissionStore::indexOf(const QUuid& id) const
{
    // A linear search is used; add keeps the list at no more than maximumHeld items.
    for (qsizetype i = 0; i < m_pending.size(); ++i)
        if (m_pending[i].id == id)
            return i;
    return -1;
}
