#pragma once

#include "platform/notifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>

class QDBusMessage;
class QDBusServiceWatcher;

// Notifications through the desktop's org.freedesktop.Notifications service. Buttons become the
// notification's actions, keyed by their identifiers; a click on the notification itself is the action
// "default". Because a button can approve a tool use, an answer counts only when it comes from the
// current owner of the service name and names a notification this object posted. The name is watched:
// a server that takes it later is announced (serverAppeared) and posted to from then on.
class DBusNotificationCenter : public NotificationCenter
{
    Q_OBJECT

public:
    static QString serviceName() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString objectPath() { return QStringLiteral("/org/freedesktop/Notifications"); }

    explicit DBusNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
                                    QObject* parent = nullptr);

    // Authorised means the service is on the bus and offers actions (buttons).
    void requestAuthorization(AuthorizationHandler handler) override;
    void authorizationStatus(std::function<void(AuthorizationStatus)> handler) override;
    void setNotificationCategories(const QList<NotificationCategory>& categories) override;
    void add(const NotificationRequest& request, DeliveryHandler completion) override;
    // CloseNotification for each one still shown; one still on its way is closed as soon as the server
    // gives its id. A button pressed on it after this counts for nothing.
    void removeDeliveredNotifications(const QStringList& identifiers) override;

    // The D-Bus "actions" argument of a notification in the given category: identifier, title pairs in
    // the category's order, then "default".
    QStringList actionsFor(const QString& categoryIdentifier) const;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);

private:
    bool fromServiceOwner(const QDBusMessage& message) const;
    void post(const NotificationRequest& request, bool readsBodyMarkup, DeliveryHandler completion);
    void capabilities(std::function<void(std::optional<QStringList>, std::optional<QString>)> handler);
    void close(uint id);

    QDBusConnection m_connection;
    QDBusServiceWatcher* m_watcher;
    QList<NotificationCategory> m_categories;
    QHash<uint, QVariantMap> m_issued;   // notification id -> user info, for the notifications still shown
    QHash<QString, uint> m_shown;        // request identifier -> notification id, for the same
    QSet<QString> m_withdrawn;           // request identifiers taken back before the server gave their id
    std::optional<bool> m_readsBodyMarkup;  // the server's "body-markup" capability, once asked
};
