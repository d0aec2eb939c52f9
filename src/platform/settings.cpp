/*
 * Reads and writes each setting through Defaults, applying a fallback or a validity rule on every
 * read so callers get a usable value. Writes go straight to the defaults. Notifications come back
 * the other way, from Defaults::changed through keyChanged, which maps the changed key to its
 * property's signal. The static reading functions apply the same rules for code that holds only a
 * Defaults.
 */
#include "platform/settings.h"

#include "platform/defaults.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cstdlib>
#include <unistd.h>

Settings::Settings(Defaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // Routes every change, this object's own writes included, to the notify signals, so no setter
    // emits anything itself.
    connect(&m_defaults, &Defaults::changed, this, &Settings::keyChanged);
}

bool Settings::isSwitchOn(const Defaults& defaults, const QString& key)
{
    // A stored false is the only value that compares unequal: nullopt != false and true != false
    // both read as on.
    return defaults.boolValue(key) != std::optional<bool>(false);
}

QString Settings::displayModeOf(const Defaults& defaults)
{
    const QString mode = defaults.stringValue(displayModeKey).value_or(defaultDisplayMode);
    // Any other stored string falls back rather than being passed on: "dock" reads as "menuBar".
    if (mode == QLatin1String("menuBar") || mode == QLatin1String("notch") || mode == QLatin1String("both"))
        return mode;
    return defaultDisplayMode;
}

std::optional<QString> Settings::claudePathOf(const Defaults& defaults)
{
    const std::optional<QString> path = defaults.stringValue(claudePathKey);
    if (!path)
        return std::nullopt;
    const QFileInfo file(*path);
    // All three must hold: a relative path, a directory, or a file this process may not execute
    // (access with X_OK) each gives none. The path is converted with the file system's local
    // encoding for the system call.
    if (!file.isAbsolute() || !file.isFile() || ::access(QFile::encodeName(*path).constData(), X_OK) != 0)
        return std::nullopt;
    return path;
}

QString Settings::text(const QString& key, const QString& fallback) const
{
    return m_defaults.stringValue(key).value_or(fallback);
}

bool Settings::hasCompletedOnboarding() const
{
    // Unlike the isSwitchOn settings, nothing stored reads as false here, as it does for
    // telegramPaused.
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
    // Has no setter here, yet keyChanged still notifies it when another writer changes the key.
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

void Settings::setClaudePath(const QString& path)
{
    m_defaults.setValue(claudePathKey, path);
}

std::optional<Settings::WindowPlace> Settings::sessionsWindowPlace() const
{
    const std::optional<QString> screen = m_defaults.stringValue(sessionsWindowScreenKey);
    const std::optional<qint64> x = m_defaults.integerValue(sessionsWindowXKey);
    const std::optional<qint64> y = m_defaults.integerValue(sessionsWindowYKey);
    // Beyond any screen's size a position was not written by Tov.
    constexpr qint64 limit = 1 << 20;
    if (!screen || !x || !y || std::abs(*x) > limit || std::abs(*y) > limit)
        return std::nullopt;
    return WindowPlace{*screen, QPoint(int(*x), int(*y))};
}

void Settings::setSessionsWindowPlace(const WindowPlace& place)
{
    // An unchanged place writes nothing, so putting the window back where it was leaves the
    // defaults untouched.
    if (sessionsWindowPlace() == place)
        return;
    m_defaults.setValue(sessionsWindowScreenKey, place.screen);
    m_defaults.setValue(sessionsWindowXKey, place.position.x());
    m_defaults.setValue(sessionsWindowYKey, place.position.y());
}

void Settings::keyChanged(const QString& key)
{
    using Notifier = void (Settings::*)();
    // Built on the first call only; keys without an entry, such as the claude path, the sessions
    // window keys and the reindex flag, notify nothing.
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
    // value() gives a null member pointer for an unknown key, which this condition skips.
    if (const Notifier notify = notifiers.value(key))
        (this->*notify)();
}
