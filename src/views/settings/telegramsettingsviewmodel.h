#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class TelegramService;

// The Telegram form: the bot's status, its notifications switch, the bot token and the chat id, each
// edit going through the Telegram service's setters. The settings window does not show the form.
class TelegramSettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window's view model")
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool showsNotificationsSwitch READ showsNotificationsSwitch NOTIFY statusChanged)
    Q_PROPERTY(bool notificationsOn READ notificationsOn WRITE setNotificationsOn NOTIFY statusChanged)
    Q_PROPERTY(QString botToken READ botToken WRITE setBotToken NOTIFY botTokenChanged)
    Q_PROPERTY(QString chatID READ chatID WRITE setChatID NOTIFY chatIDChanged)

public:
    enum Status { Paused, NotConfigured };
    Q_ENUM(Status)

    explicit TelegramSettingsViewModel(TelegramService& telegram, QObject* parent = nullptr);

    // Paused, orange, while the service is paused; otherwise red "Not configured", the form's only other
    // status (the form is never shown, and has no running state of its own).
    Status status() const;
    // "Paused" or "Not configured".
    QString statusText() const;
    bool showsNotificationsSwitch() const;
    // The switch shows the opposite of the pause flag and sets it so.
    bool notificationsOn() const;
    void setNotificationsOn(bool on);
    QString botToken() const;
    void setBotToken(const QString& token);
    QString chatID() const;
    void setChatID(const QString& chatID);

    // Kept for a connection test's result; nothing shows it.
    std::optional<QString> telegramTestStatus() const { return m_telegramTestStatus; }

Q_SIGNALS:
    void statusChanged();
    void botTokenChanged();
    void chatIDChanged();

private:
    TelegramService& m_telegram;
    std::optional<QString> m_telegramTestStatus;
};
