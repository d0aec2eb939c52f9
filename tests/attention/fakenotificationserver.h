/*
 * Stands in for the desktop's notification server on the test's session bus. start() hangs the
 * object at the path and then takes the service name, and stop() gives both up; the destructor
 * stops before it drops the connection. Each Notify call is recorded in notifications, answered
 * with a fresh id and then passed to onNotify. Tests act as the user through invokeAction and
 * closeNotification, which send the matching signals from the server's connection.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

// A stand-in for the desktop's notification server: owns org.freedesktop.Notifications on the test's
// private session bus through a connection of its own, records what it is asked to show, and sends the
// signals a user's click would make it send.
class FakeNotificationServer : public QDBusVirtualObject
{
public:
    struct Notification {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    // Each default-built server gets a session-bus connection under a new name, so two servers
    // never share one connection. The first is named "fake-notification-server-1".
    explicit FakeNotificationServer(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")})
        : FakeNotificationServer(std::move(capabilities),
                                 QDBusConnection::connectToBus(QDBusConnection::SessionBus, nextConnectionName()))
    {
    }

    // On a bus of the caller's own: the connection is the server's, disconnected when it goes.
    FakeNotificationServer(QStringList capabilities, QDBusConnection connection)
        : m_capabilities(std::move(capabilities)), m_connection(std::move(connection))
    {
    }

    // stop() runs first, because unregistering needs the connection that disconnectFromBus then
    // closes.
    ~FakeNotificationServer() override
    {
        stop();
        QDBusConnection::disconnectFromBus(m_connection.name());
    }

    // Takes the name; false when there is no bus or the name is owned by someone else.
    bool start()
    {
        if (!m_connection.isConnected())
            return false;
        // The object is registered before the name is taken, so calls that arrive once the name is
        // owned find a handler.
        if (!m_connection.registerVirtualObject(QLatin1String(path), this))
            return false;
        // With no queueing and no replacement, a name that is already owned fails at once, and no
        // later client can take it from this server.
        return m_connection.interface()->registerService(QLatin1String(service), QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement)
               == QDBusConnectionInterface::ServiceRegistered;
    }

    void stop()
    {
        if (!m_connection.isConnected())
            return;
        m_connection.interface()->unregisterService(QLatin1String(service));
        m_connection.unregisterObject(QLatin1String(path));
    }

    // Sends the signal a click on the action makes a real server send.
    void invokeAction(uint id, const QString& actionKey) { sendActionInvoked(m_connection, id, actionKey); }
    void closeNotification(uint id, uint reason = 2)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(path), QLatin1String(service),
                                                         QStringLiteral("NotificationClosed"));
        signal << id << reason;
        m_connection.send(signal);
    }

    // Being static, this can send from any connection, including one that does not own the service
    // name.
    static void sendActionInvoked(QDBusConnection connection, uint id, const QString& actionKey)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(path), QLatin1String(service),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << actionKey;
        connection.send(signal);
    }

    QList<Notification> notifications;
    std::function<void(const Notification&)> onNotify;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Messages for other interfaces, and unknown members below, return false as not handled.
        if (message.interface() != QLatin1String(service))
            return false;
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant(m_capabilities)));
        } else if (message.member() == QLatin1String("GetServerInformation")) {
            // The four strings are the server's name, vendor, version and spec version.
            connection.send(message.createReply(QVariantList{QStringLiteral("fake"), QStringLiteral("tov"),
                                                             QStringLiteral("1"), QStringLiteral("1.2")}));
        } else if (message.member() == QLatin1String("Notify") && args.size() == 8) {
            Notification notification;
            // Ids start at 1, because m_lastId begins at 0 and is raised first.
            notification.id = ++m_lastId;
            notification.appName = args.at(0).toString();
            notification.summary = args.at(3).toString();
            notification.body = args.at(4).toString();
            notification.actions = args.at(5).toStringList();
            notification.hints = qdbus_cast<QVariantMap>(args.at(6));
            notifications.append(notification);
            // The reply goes out before onNotify runs, so the caller already has the id before any
            // signal the callback sends.
            connection.send(message.createReply(QVariant::fromValue(notification.id)));
            if (onNotify)
                onNotify(notification);
        } else if (message.member() == QLatin1String("CloseNotification")) {
            // This only acknowledges the call: the record stays in notifications and no
            // NotificationClosed is sent.
            connection.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }

private:
    static QString nextConnectionName()
    {
        static int counter = 0;
        return QStringLiteral("fake-notification-server-%1").arg(++counter);
    }

    QStringList m_capabilities;
    QDBusConnection m_connection;
    uint m_lastId = 0;
};
