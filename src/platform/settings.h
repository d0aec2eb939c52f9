#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <optional>

class Defaults;

// The user's settings as typed, notifying properties over the user defaults, for the windows to bind to
// and the services to read. Every key, its default and its reading rule live here. A write goes through
// the defaults at once; a change by any writer (this object, another one, a service) notifies here.
// Main thread only.
class Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(QString displayMode READ displayMode WRITE setDisplayMode NOTIFY displayModeChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY notificationsEnabledChanged)
    Q_PROPERTY(bool notifyPermission READ notifyPermission WRITE setNotifyPermission NOTIFY notifyPermissionChanged)
    Q_PROPERTY(bool notifyTaskComplete READ notifyTaskComplete WRITE setNotifyTaskComplete NOTIFY notifyTaskCompleteChanged)
    Q_PROPERTY(bool notifyQuestion READ notifyQuestion WRITE setNotifyQuestion NOTIFY notifyQuestionChanged)
    Q_PROPERTY(bool soundsEnabled READ soundsEnabled WRITE setSoundsEnabled NOTIFY soundsEnabledChanged)
    Q_PROPERTY(QString soundPermissionPrompt READ soundPermissionPrompt WRITE setSoundPermissionPrompt NOTIFY soundPermissionPromptChanged)
    Q_PROPERTY(QString soundTaskComplete READ soundTaskComplete WRITE setSoundTaskComplete NOTIFY soundTaskCompleteChanged)
    Q_PROPERTY(QString soundQuestion READ soundQuestion WRITE setSoundQuestion NOTIFY soundQuestionChanged)
    Q_PROPERTY(QString pythonPath READ pythonPath NOTIFY pythonPathChanged)
    Q_PROPERTY(bool telegramPaused READ telegramPaused WRITE setTelegramPaused NOTIFY telegramPausedChanged)

public:
    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");
    static inline const QString displayModeKey = QStringLiteral("displayMode");
    static inline const QString notificationsEnabledKey = QStringLiteral("notifications_enabled");
    static inline const QString notifyPermissionKey = QStringLiteral("notify_permission");
    static inline const QString notifyTaskCompleteKey = QStringLiteral("notify_taskComplete");
    static inline const QString notifyQuestionKey = QStringLiteral("notify_question");
    static inline const QString soundsEnabledKey = QStringLiteral("sounds_enabled");
    static inline const QString soundPermissionPromptKey = QStringLiteral("sound_permissionPrompt");
    static inline const QString soundTaskCompleteKey = QStringLiteral("sound_taskComplete");
    static inline const QString soundQuestionKey = QStringLiteral("sound_question");
    static inline const QString pythonPathKey = QStringLiteral("python_path");
    static inline const QString telegramPausedKey = QStringLiteral("telegram_paused");
    // Where setup found Claude Code's command-line program, which launches run.
    static inline const QString claudePathKey = QStringLiteral("claude_path");
    // Where the sessions window (the window of a desktop without a tray) was left: the name of its screen,
    // and its position from that screen's top left corner.
    static inline const QString sessionsWindowScreenKey = QStringLiteral("sessionsWindow_screen");
    static inline const QString sessionsWindowXKey = QStringLiteral("sessionsWindow_x");
    static inline const QString sessionsWindowYKey = QStringLiteral("sessionsWindow_y");
    // Set once the transcript index was rebuilt from scratch; a services' flag that no window shows.
    static inline const QString transcriptsReindexedKey = QStringLiteral("transcriptIndexer.reindexV2");

    static inline const QString defaultDisplayMode = QStringLiteral("menuBar");
    static inline const QString defaultPermissionPromptSound = QStringLiteral("system:Blow");
    static inline const QString defaultTaskCompleteSound = QStringLiteral("system:Glass");
    static inline const QString defaultQuestionSound = QStringLiteral("system:Purr");
    static inline const QString defaultPythonPath = QStringLiteral("/usr/bin/python3");

    explicit Settings(Defaults& defaults, QObject* parent = nullptr);

    // The reading rules, for services that hold the defaults themselves.
    // A switch that turns an attention surface on: on when absent or not a Boolean.
    static bool isSwitchOn(const Defaults& defaults, const QString& key);
    // "menuBar", "notch" or "both"; anything else, or nothing, reads as "menuBar".
    static QString displayModeOf(const Defaults& defaults);
    // The stored claude while it is an absolute path to an executable file; none otherwise (never looked
    // for, or moved since), and launches look for it again.
    static std::optional<QString> claudePathOf(const Defaults& defaults);

    // Where a window was left: its screen's name, and its top left corner from that screen's.
    struct WindowPlace {
        QString screen;
        QPoint position;

        friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
    };

    bool hasCompletedOnboarding() const;
    void setHasCompletedOnboarding(bool value);
    QString displayMode() const;
    void setDisplayMode(const QString& value);
    bool notificationsEnabled() const { return isSwitchOn(m_defaults, notificationsEnabledKey); }
    void setNotificationsEnabled(bool value);
    bool notifyPermission() const { return isSwitchOn(m_defaults, notifyPermissionKey); }
    void setNotifyPermission(bool value);
    bool notifyTaskComplete() const { return isSwitchOn(m_defaults, notifyTaskCompleteKey); }
    void setNotifyTaskComplete(bool value);
    bool notifyQuestion() const { return isSwitchOn(m_defaults, notifyQuestionKey); }
    void setNotifyQuestion(bool value);
    bool soundsEnabled() const { return isSwitchOn(m_defaults, soundsEnabledKey); }
    void setSoundsEnabled(bool value);
    // Sound specifications: "none", "system:" + a sound name, or a file path.
    QString soundPermissionPrompt() const;
    void setSoundPermissionPrompt(const QString& value);
    QString soundTaskComplete() const;
    void setSoundTaskComplete(const QString& value);
    QString soundQuestion() const;
    void setSoundQuestion(const QString& value);
    QString pythonPath() const;
    bool telegramPaused() const;
    void setTelegramPaused(bool value);
    std::optional<QString> claudePath() const { return claudePathOf(m_defaults); }
    void setClaudePath(const QString& path);
    // None until the window was placed once, or when part of it is missing or of another type: the window
    // then opens centred.
    std::optional<WindowPlace> sessionsWindowPlace() const;
    void setSessionsWindowPlace(const WindowPlace& place);

    Defaults& defaults() const { return m_defaults; }

Q_SIGNALS:
    void hasCompletedOnboardingChanged();
    void displayModeChanged();
    void notificationsEnabledChanged();
    void notifyPermissionChanged();
    void notifyTaskCompleteChanged();
    void notifyQuestionChanged();
    void soundsEnabledChanged();
    void soundPermissionPromptChanged();
    void soundTaskCompleteChanged();
    void soundQuestionChanged();
    void pythonPathChanged();
    void telegramPausedChanged();

private:
    QString text(const QString& key, const QString& fallback) const;
    void keyChanged(const QString& key);

    Defaults& m_defaults;
};
