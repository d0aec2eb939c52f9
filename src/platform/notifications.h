#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

// One button of a notification.
struct NotificationAction {
    enum class Option { none, foreground, destructive };
    QString identifier;
    QString title;
    Option option = Option::none;
};

// A named set of buttons; a notification names its category and gets that category's buttons.
struct NotificationCategory {
    QString identifier;
    QList<NotificationAction> actions;
};

struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    QString categoryIdentifier;
    QVariantMap userInfo;
    // The freedesktop sound played with it ("message-new-instant"); empty: none.
    QString soundName;
};

// The desktop's notification centre: posts notifications and reports the user's answers to them.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    enum class AuthorizationStatus { notDetermined, denied, authorized };

    // The identifier a response carries when the user clicked the notification itself.
    static QString defaultActionIdentifier() { return QStringLiteral("default"); }

    using AuthorizationHandler = std::function<void(bool granted, std::optional<QString> error)>;
    using DeliveryHandler = std::function<void(std::optional<QString> error)>;

    using QObject::QObject;

    // Each handler is called later, on the thread that owns this object.
    virtual void requestAuthorization(AuthorizationHandler handler) = 0;
    virtual void authorizationStatus(std::function<void(AuthorizationStatus)> handler) = 0;
    virtual void setNotificationCategories(const QList<NotificationCategory>& categories) = 0;
    virtual void add(const NotificationRequest& request, DeliveryHandler completion) = 0;
    // Takes back the notifications with these request identifiers that are still shown (or still on their
    // way): their buttons answer nothing any more. A centre that cannot take one back leaves it.
    virtual void removeDeliveredNotifications(const QStringList& identifiers) { Q_UNUSED(identifiers); }

Q_SIGNALS:
    // The user clicked a notification this centre posted (defaultActionIdentifier()) or one of its buttons.
    void responseReceived(const QString& actionIdentifier, const QVariantMap& userInfo);
    // A notification server came to the desktop after this centre was made (or came back after it
    // ended): what it can show is worth asking again.
    void serverAppeared();
};
