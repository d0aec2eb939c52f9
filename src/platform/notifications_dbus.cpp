/*
 * Posts notifications to the freedesktop notification server over D-Bus and turns the user's
 * clicks back into responseReceived. add learns once per server whether it reads the body as
 * markup. post then sends Notify and, once the server returns an id, records id → user info and
 * request identifier → id. Clicks and closings come in as D-Bus signals; they are accepted only
 * from the name's current owner and clear those records. Any change of owner drops every record
 * and the cached capability.
 */
#include "platform/notifications_dbus.h"

#include "core/debuglog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace {

QString interfaceName()
{
    // The specification gives the interface the same name as the service.
    return DBusNotificationCenter::serviceName();
}

QString errorText(const QDBusError& error)
{
    return error.name() + QStringLiteral(": ") + error.message();
}

} // namespace

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection, QObject* parent)
    : NotificationCenter(parent)
    , m_connection(connection)
    , m_watcher(new QDBusServiceWatcher(serviceName(), connection, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    // Ids belong to the server that issued them; a new owner of the name never inherits them, nor its
    // capabilities. A server that starts after Tov (an autostarted Tov can be first) is used from then on.
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                m_issued.clear();
                m_shown.clear();
                // With this reset, the next add asks the new server for its capabilities again.
                m_readsBodyMarkup.reset();
                if (newOwner.isEmpty())
                    return;
                debugLog(QStringLiteral("DBusNotificationCenter: a notification server took ") + serviceName());
                Q_EMIT serverAppeared();
            });
    // The string SLOT form with a trailing QDBusMessage parameter hands each slot the whole signal
    // message, so fromServiceOwner can check its sender.
    m_connection.connect(serviceName(), objectPath(), interfaceName(), QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_connection.connect(serviceName(), objectPath(), interfaceName(), QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

void DBusNotificationCenter::capabilities(
    std::function<void(std::optional<QStringList>, std::optional<QString>)> handler)
{
    if (!m_connection.isConnected()) {
        handler(std::nullopt, QStringLiteral("no D-Bus session bus"));
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(),
                                                             QStringLiteral("GetCapabilities"));
    // The watcher is a child of this object and deletes itself once its reply has been handled.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [handler](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError())
            handler(std::nullopt, errorText(reply.error()));
        else
            handler(reply.value(), std::nullopt);
    });
}

void DBusNotificationCenter::requestAuthorization(AuthorizationHandler handler)
{
    capabilities([handler](std::optional<QStringList> capabilities, std::optional<QString> error) {
        // The result is granted only when the server lists "actions". A server without buttons
        // gives false with no error, and a failed call gives false with the D-Bus error text.
        handler(capabilities && capabilities->contains(QStringLiteral("actions")), error);
    });
}

void DBusNotificationCenter::authorizationStatus(std::function<void(AuthorizationStatus)> handler)
{
    capabilities([handler](std::optional<QStringList> capabilities, std::optional<QString>) {
        // It never reports notDetermined: a failed query counts as denied.
        handler(capabilities && capabilities->contains(QStringLiteral("actions")) ? AuthorizationStatus::authorized
                                                                                 : AuthorizationStatus::denied);
    });
}

void DBusNotificationCenter::setNotificationCategories(const QList<NotificationCategory>& categories)
{
    m_categories = categories;
}

// Example: a category "ask" with buttons allow/"Allow" and deny/"Deny" gives ["allow", "Allow",
// "deny", "Deny", "default", ""]. An unknown category gives only the last pair.
QStringList DBusNotificationCenter::actionsFor(const QString& categoryIdentifier) const
{
    QStringList actions;
    for (const NotificationCategory& category : m_categories) {
        if (category.identifier != categoryIdentifier)
            continue;
        for (const NotificationAction& action : category.actions)
            actions << action.identifier << action.title;
        // Only the first category with this identifier counts.
        break;
    }
    actions << defaultActionIdentifier() << QString();
    return actions;
}

void DBusNotificationCenter::add(const NotificationRequest& request, DeliveryHandler completion)
{
    if (!m_connection.isConnected()) {
        completion(QStringLiteral("no D-Bus session bus"));
        return;
    }
    // After the first answer, later posts skip the query. A failed query is cached as false.
    if (m_readsBodyMarkup) {
        post(request, *m_readsBodyMarkup, std::move(completion));
        return;
    }
    // Posts made while the first query is still out each ask for themselves.
    capabilities([this, request, completion](std::optional<QStringList> capabilities, std::optional<QString>) {
        m_readsBodyMarkup = capabilities && capabilities->contains(QStringLiteral("body-markup"));
        post(request, *m_readsBodyMarkup, completion);
    });
}

void DBusNotificationCenter::post(const NotificationRequest& request, bool readsBodyMarkup, DeliveryHandler completion)
{
    // The body is text from sessions (a command, a message): a server that reads markup in it gets it
    // escaped, so that it shows the text as it is and fetches no image it names.
    const QString body = readsBodyMarkup ? request.body.toHtmlEscaped() : request.body;
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), QStringLiteral("Notify"));
    QVariantMap hints;
    if (!request.soundName.isEmpty())
        hints.insert(QStringLiteral("sound-name"), request.soundName);
    // The Notify arguments in order: application name, replaces_id 0 for a new notification, no
    // icon, summary, body, actions, hints, and expire_timeout -1 for the server's default.
    call << QStringLiteral("Tov") << uint(0) << QString() << request.title << body
         << actionsFor(request.categoryIdentifier) << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    // These are copied out so the reply handler does not depend on request, which is only a
    // reference.
    const QVariantMap userInfo = request.userInfo;
    const QString identifier = request.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, userInfo, identifier, completion](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    // A failed post leaves no withdrawal mark behind.
                    m_withdrawn.remove(identifier);
                    completion(errorText(reply.error()));
                    return;
                }
                completion(std::nullopt);
                // A request withdrawn while its Notify was in flight is closed as soon as its id
                // arrives, and is never recorded.
                if (m_withdrawn.remove(identifier)) {
                    close(reply.value());
                    return;
                }
                // It is recorded only once the id is known. Until then a click on it cannot be
                // matched, and removeDeliveredNotifications can only mark it in m_withdrawn.
                m_issued.insert(reply.value(), userInfo);
                m_shown.insert(identifier, reply.value());
            });
}

void DBusNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers)
{
    for (const QString& identifier : identifiers) {
        const auto shown = m_shown.constFind(identifier);
        if (shown == m_shown.cend()) {
            // The request has no id yet, so the reply handler in post closes it when one arrives.
            m_withdrawn.insert(identifier);
            continue;
        }
        const uint id = *shown;
        m_shown.erase(shown);
        // The record is dropped before CloseNotification is sent, so a click racing the close is
        // already ignored.
        m_issued.remove(id);
        close(id);
    }
}

void DBusNotificationCenter::close(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(),
                                                       QStringLiteral("CloseNotification"));
    call << id;
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [id](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // A failed close is only logged; its records are already gone.
        if (finished->isError())
            debugLog(QStringLiteral("DBusNotificationCenter: notification %1 not taken back: %2")
                         .arg(id)
                         .arg(errorText(finished->error())));
    });
}

bool DBusNotificationCenter::fromServiceOwner(const QDBusMessage& message) const
{
    // A synchronous query for the name's current owner, made for each incoming signal.
    // message.service() is the sender's unique name, so signals from any other sender are refused,
    // as are all signals while no one owns the name.
    const QDBusReply<QString> owner = m_connection.interface()->serviceOwner(serviceName());
    return owner.isValid() && !owner.value().isEmpty() && owner.value() == message.service();
}

void DBusNotificationCenter::onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message)
{
    if (!m_issued.contains(id) || !fromServiceOwner(message))
        return;
    // One answer per notification: a resident notification may repeat its signal, and an allow must not.
    const QVariantMap userInfo = m_issued.take(id);
    Q_EMIT responseReceived(actionKey, userInfo);
}

void DBusNotificationCenter::onNotificationClosed(uint id, uint, const QDBusMessage& message)
{
    if (!fromServiceOwner(message))
        return;
    // m_shown is keyed by request identifier, so finding the id needs a full scan.
    m_issued.remove(id);
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (*it == id)
            it = m_shown.erase(it);
        else
            ++it;
    }
}
