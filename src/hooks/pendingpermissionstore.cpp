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

QString toolOf(const HookEvent& event, const QString& fallback)
{
    return event.toolName.value_or(fallback);
}

} // namespace

QString rawValue(PermissionDecision decision)
{
    return decision == PermissionDecision::allow ? QStringLiteral("allow") : QStringLiteral("deny");
}

std::optional<PermissionDecision> permissionDecisionFromText(QStringView text)
{
    if (text == u"allow")
        return PermissionDecision::allow;
    if (text == u"deny")
        return PermissionDecision::deny;
    return std::nullopt;
}

PendingPermissionStore::PendingPermissionStore(Clock clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock))
{
    m_livenessTimer.setInterval(sweepInterval);
    connect(&m_livenessTimer, &QTimer::timeout, this, &PendingPermissionStore::sweep);
    m_livenessTimer.start();
}

PendingPermissionStore::~PendingPermissionStore() = default;

QString PendingPermissionStore::decisionJSON(const QString& behavior, const QJsonObject& extra)
{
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
    m_pending.append(request);
    emit pendingChanged();
    emit sessionPendingChanged(event.sessionID);
    watchConnection(request.connection, request.id);
    debugLog(QStringLiteral("PendingPermissionStore: added ") + toolOf(event, QStringLiteral("unknown"))
             + QStringLiteral(" (pending: ") + QString::number(m_pending.size()) + QLatin1Char(')'));
}

void PendingPermissionStore::watchConnection(const std::shared_ptr<TcpConnection>& connection, const QUuid& id)
{
    // These run on the connection's I/O thread and touch nothing of the store there.
    const QPointer<PendingPermissionStore> store(this);
    auto dismissOnMainThread = [store, id] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [store, id] {
                if (store)
                    store->autoDismiss(id);
            },
            Qt::QueuedConnection);
    };
    connection->setStateHandler([dismissOnMainThread](TcpConnection::State state, std::error_code) {
        if (state == TcpConnection::State::failed || state == TcpConnection::State::cancelled)
            dismissOnMainThread();
    });
    // The peer sends nothing after its request; a byte that comes anyway is dropped, while the end of
    // its stream (it closed its sending side or went away) means nobody waits for the answer any more.
    auto watchNextByte = std::make_shared<std::function<void(const std::shared_ptr<TcpConnection>&)>>();
    *watchNextByte = [store, dismissOnMainThread, weakWatch = std::weak_ptr(watchNextByte)](
                         const std::shared_ptr<TcpConnection>& connection) {
        connection->receive(1, 1, [store, dismissOnMainThread, watch = weakWatch.lock(),
                                   weak = std::weak_ptr(connection)](QByteArray, bool isComplete,
                                                                     std::error_code error) {
            if (isComplete || error) {
                dismissOnMainThread();
                return;
            }
            if (auto connection = weak.lock(); connection && store && watch)
                (*watch)(connection);
        });
    };
    (*watchNextByte)(connection);
}

void PendingPermissionStore::sweep()
{
    const QDateTime now = m_clock();
    QList<QUuid> expired;
    for (const PendingPermission& request : std::as_const(m_pending)) {
        const auto state = request.connection->state();
        if (state == TcpConnection::State::failed || state == TcpConnection::State::cancelled
            || request.receivedAt.msecsTo(now) > maximumAgeMs)
            expired.append(request.id);
    }
    for (const QUuid& id : std::as_const(expired))
        autoDismiss(id);
}

void PendingPermissionStore::autoDismiss(const QUuid& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    const PendingPermission request = m_pending.takeAt(index);
    // Nobody will answer it: closing the connection frees the socket and lets the hook script exit.
    request.connection->cancel();
    emit pendingChanged();
    emit sessionPendingChanged(request.event.sessionID);
    emit resolved(request.event, ResolutionOutcome::unknown);
    debugLog(QStringLiteral("PendingPermissionStore: auto-dismissed ") + toolOf(request.event, QStringLiteral("Unknown"))
             + QStringLiteral(" (remaining: ") + QString::number(m_pending.size()) + QLatin1Char(')'));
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
    const PendingPermission request = m_pending.takeAt(index);
    HTTPHookServer::sendResponse(request.connection, QStringLiteral("200 OK"), body);
    cleanupStale(request.event.sessionID, request.id);
    emit pendingChanged();
    emit sessionPendingChanged(request.event.sessionID);
    emit resolved(request.event, outcome);
    debugLog(logLine(toolOf(request.event, QStringLiteral("Unknown")), int(m_pending.size())));
}

void PendingPermissionStore::cleanupStale(const QString& sessionID, const QUuid& keptID)
{
    QList<PendingPermission> stale;
    for (const PendingPermission& request : std::as_const(m_pending))
        if (request.event.sessionID == sessionID && request.id != keptID)
            stale.append(request);
    for (const PendingPermission& request : std::as_const(stale)) {
        debugLog(QStringLiteral("PendingPermissionStore: cleaning up stale ")
                 + toolOf(request.event, QStringLiteral("Unknown")) + QStringLiteral(" for session ") + sessionID);
        request.connection->cancel();
        if (const qsizetype index = indexOf(request.id); index >= 0)
            m_pending.removeAt(index);
    }
}

void PendingPermissionStore::dismissAll(const QString& sessionID)
{
    QList<QUuid> ids;
    for (const PendingPermission& request : std::as_const(m_pending))
        if (request.event.sessionID == sessionID)
            ids.append(request.id);
    for (const QUuid& id : std::as_const(ids))
        autoDismiss(id);
}

bool PendingPermissionStore::hasSuggestions(const QString& sessionID) const
{
    for (const PendingPermission& request : m_pending)
        if (request.event.sessionID == sessionID)
            return request.event.permissionSuggestions && !request.event.permissionSuggestions->isEmpty();
    return false;
}

void PendingPermissionStore::cancelAll()
{
    m_livenessTimer.stop();
    const QList<PendingPermission> held = std::exchange(m_pending, {});
    QSet<QString> sessions;
    for (const PendingPermission& request : held) {
        request.connection->cancel();
        sessions.insert(request.event.sessionID);
    }
    if (!held.isEmpty())
        emit pendingChanged();
    for (const QString& sessionID : std::as_const(sessions))
        emit sessionPendingChanged(sessionID);
}

qsizetype PendingPermissionStore::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_pending.size(); ++i)
        if (m_pending[i].id == id)
            return i;
    return -1;
}
