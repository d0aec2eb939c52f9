#include "platform/settings.h"

#include "platform/defaults.h"

#include <QHash>

Settings::Settings(Defaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    connect(&m_defaults, &Defaults::changed, this, &Settings::keyChanged);
}

bool Settings::isSwitchOn(const Defaults& defaults, const QString& key)
{
    return defaults.boolValue(key) != std::optional<bool>(false);
}

QString Settings::displayModeOf(const Defaults& defaults)
{
    const QString mode = defaults.stringValue(displayModeKey).value_or(defaultDisplayMode);
    if (mode == QLatin1String("menuBar") || mode == QLatin1String("notch") || mode == QLatin1String("both"))
        return mode;
    return defaultDisplayMode;
}

QString Settings::text(const QString& key, const QString& fallback) const
{
    return m_defaults.stringValue(key).value_or(fallback);
}

bool Settings::hasCompletedOnboarding() const
{
    return m_defaults.boolValue(hasCompletedOnboardingKey).value_or(false);
}

void Settings::setHasCompletedOnboarding(bool value)
{
    m_defaults.setValue(hasCompletedOnboardingKey, value);
}

QString Settings::displayMode() const
{
    return displayModeOf(m_defaults);
}

void Settings::setDisplayMode(const QString& value)
{
    m_defaults.setValue(displayModeKey, value);
}

void Settings::setNotificationsEnabled(bool value)
{
    m_defaults.setValue(notificationsEnabledKey, value);
}

void Settings::setNotifyPermission(bool value)
{
    m_defaults.setValue(notifyPermissionKey, value);
}

void Settings::setNotifyTaskComplete(bool value)
{
    m_defaults.setValue(notifyTaskCompleteKey, value);
}

void Settings::setNotifyQuestion(bool value)
{
    m_defaults.setValue(notifyQuestionKey, value);
}

void Settings::setSoundsEnabled(bool value)
{
    m_defaults.setValue(soundsEnabledKey, value);
}

QString Settings::soundPermissionPrompt() const
{
    return text(soundPermissionPromptKey, defaultPermissionPromptSound);
}

void Settings::setSoundPermissionPrompt(const QString& value)
{
    m_defaults.setValue(soundPermissionPromptKey, value);
}

QString Settings::soundTaskComplete() const
{
    return text(soundTaskCompleteKey, defaultTaskCompleteSound);
}

void Settings::setSoundTaskComplete(const QString& value)
{
    m_defaults.setValue(soundTaskCompleteKey, value);
}

QString Settings::soundQuestion() const
{
    return text(soundQuestionKey, defaultQuestionSound);
}

void Settings::setSoundQuestion(const QString& value)
{
    m_defaults.setValue(soundQuestionKey, value);
}

QString Settings::pythonPath() const
{
    return text(pythonPathKey, defaultPythonPath);
}

bool Settings::telegramPaused() const
{
    return m_defaults.boolValue(telegramPausedKey).value_or(false);
}

void Settings::setTelegramPaused(bool value)
{
    m_defaults.setValue(telegramPausedKey, value);
}

void Settings::keyChanged(const QString& key)
{
    using Notifier = void (Settings::*)();
    static const QHash<QString, Notifier> notifiers = {
        {hasCompletedOnboardingKey, &Settings::hasCompletedOnboardingChanged},
        {displayModeKey, &Settings::displayModeChanged},
        {notificationsEnabledKey, &Settings::notificationsEnabledChanged},
        {notifyPermissionKey, &Settings::notifyPermissionChanged},
        {notifyTaskCompleteKey, &Settings::notifyTaskCompleteChanged},
        {notifyQuestionKey, &Settings::notifyQuestionChanged},
        {soundsEnabledKey, &Settings::soundsEnabledChanged},
        {soundPermissionPromptKey, &Settings::soundPermissionPromptChanged},
        {soundTaskCompleteKey, &Settings::soundTaskCompleteChanged},
        {soundQuestionKey, &Settings::soundQuestionChanged},
        {pythonPathKey, &Settings::pythonPathChanged},
        {telegramPausedKey, &Settings::telegramPausedChanged},
    };
    if (const Notifier notify = notifiers.value(key))
        (this->*notify)();
}
