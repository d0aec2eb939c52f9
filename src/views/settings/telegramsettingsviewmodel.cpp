/*
 * Adapts the Telegram service to the settings form. Each property reads the service, each setter
 * forwards to it, and the constructor relays the service's change signals so that the form's
 * bindings refresh. The status depends on the pause flag alone.
 */
#include "views/settings/telegramsettingsviewmodel.h"

#include "control/telegramservice.h"

TelegramSettingsViewModel::TelegramSettingsViewModel(TelegramService& telegram, QObject* parent)
    : QObject(parent)
    , m_telegram(telegram)
{
    // Pause and configuration changes both refresh status, its text, the switch's visibility and
    // the switch's state, since all four share one signal.
    connect(&m_telegram, &TelegramService::isPausedChanged, this, &TelegramSettingsViewModel::statusChanged);
    connect(&m_telegram, &TelegramService::configurationChanged, this, &TelegramSettingsViewModel::statusChanged);
    connect(&m_telegram, &TelegramService::botTokenChanged, this, &TelegramSettingsViewModel::botTokenChanged);
    connect(&m_telegram, &TelegramService::chatIDChanged, this, &TelegramSettingsViewModel::chatIDChanged);
}

TelegramSettingsViewModel::Status TelegramSettingsViewModel::status() const
{
    // A service that is not paused reports NotConfigured, even when it is configured.
    return m_telegram.isPaused() ? Paused : NotConfigured;
}

QString TelegramSettingsViewModel::statusText() const
{
    switch (status()) {
    case Paused:
        return QStringLiteral("Paused");
    case NotConfigured:
        return QStringLiteral("Not configured");
    }
    return {};
}

bool TelegramSettingsViewModel::showsNotificationsSwitch() const
{
    return m_telegram.isConfigured();
}

bool TelegramSettingsViewModel::notificationsOn() const
{
    return !m_telegram.isPaused();
}

void TelegramSettingsViewModel::setNotificationsOn(bool on)
{
    // Switch on means not paused, so setNotificationsOn(true) calls setIsPaused(false).
    m_telegram.setIsPaused(!on);
}

QString TelegramSettingsViewModel::botToken() const
{
    return m_telegram.botToken();
}

void TelegramSettingsViewModel::setBotToken(const QString& token)
{
    m_telegram.setBotToken(token);
}

QString TelegramSettingsViewModel::chatID() const
{
    return m_telegram.chatID();
}

void TelegramSettingsViewModel::setChatID(const QString& chatID)
{
    m_telegram.setChatID(chatID);
}
