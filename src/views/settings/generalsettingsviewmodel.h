#pragma once

#include "attention/soundservice.h"
#include "hooks/hookinstaller.h"
#include "platform/autostart.h"
#include "platform/settings.h"
#include "views/settings/extensioninstaller.h"

#include <QList>
#include <QVariantList>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>

class FilePicker;
class NotificationService;
class SoundSettingRow;

// What the General tab needs of the platform beyond the services; each has the real default.
struct GeneralSettingsOptions {
    Autostart autostart = Autostart();
    HookInstaller hookInstaller = HookInstaller();
    // The port the hook is installed for: the one this Tov's hook server listens on. Asked on the
    // interface thread when the installation starts.
    std::function<quint16()> hookPort = [] { return HookInstaller::defaultPort; };
    QString soundsFolder = SoundService::systemSoundsFolder();
    // Whether a display has a camera housing: none on Linux.
    std::function<bool()> hasNotch = [] { return false; };
    // Whether the desktop has a tray for Tov's icon; without one the first display mode is the
    // "Tovarine" window. Asked when the tab lists the modes.
    std::function<bool()> hasTray = [] { return true; };
    // How long a hook installation's result stays in place of its button.
    std::chrono::milliseconds messageDuration = std::chrono::seconds(4);
};

// The General tab of the settings window: launch at login, the display mode, desktop notifications, the Claude Code hook and the sounds. Every switch writes its setting at once
// through `settings`, which the tab's QML binds to; this model holds the rules of what shows.
class GeneralSettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window's view model")
    Q_PROPERTY(Settings* settings READ settings CONSTANT)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QVariantList displayModeChoices READ displayModeChoices CONSTANT)
    Q_PROPERTY(NotificationForm notificationForm READ notificationForm NOTIFY notificationFormChanged)
    Q_PROPERTY(bool showsNotificationSwitches READ showsNotificationSwitches NOTIFY showsNotificationSwitchesChanged)
    Q_PROPERTY(QString notificationServiceMissingText READ notificationServiceMissingText CONSTANT)
    Q_PROPERTY(bool hookInstalled READ hookInstalled NOTIFY hookChanged)
    Q_PROPERTY(QString hookSymbol READ hookSymbol NOTIFY hookChanged)
    Q_PROPERTY(QString hookButtonTitle READ hookButtonTitle NOTIFY hookChanged)
    Q_PROPERTY(QString hookStatusMessage READ hookStatusMessage NOTIFY hookChanged)
    Q_PROPERTY(bool installingHook READ installingHook NOTIFY hookChanged)
    Q_PROPERTY(bool showsSoundRows READ showsSoundRows NOTIFY showsSoundRowsChanged)
    Q_PROPERTY(QList<QObject*> soundRows READ soundRowObjects CONSTANT)

public:
    // The section's three forms: ask for permission, no notifications to be had, or the switches.
    enum NotificationForm { RequestForm, UnavailableForm, SwitchesForm };
    Q_ENUM(NotificationForm)
    enum class NotificationStatus { notDetermined, denied, authorized };

    // Declared for the IDE extensions; nothing reads or writes it.
    static inline const QString ideExtensionEnabledKey = QStringLiteral("ideExtensionEnabled");
    static constexpr bool defaultIdeExtensionEnabled = false;

    GeneralSettingsViewModel(Settings& settings, NotificationService& notifications, SoundService& sounds,
                             FilePicker& filePicker, GeneralSettingsOptions options = {}, QObject* parent = nullptr);
    ~GeneralSettingsViewModel() override;

    Settings* settings() const { return &m_settings; }

    // Read from the autostart folder when the window opens, then changed only by the switch.
    bool launchAtLogin() const { return m_launchAtLogin; }
    // The switch's change: registers or removes the entry; when that fails the switch goes back.
    Q_INVOKABLE void updateLaunchAtLogin(bool on);

    // The display modes offered, as setup offers them: "Tray" ("Window" on a desktop without a tray),
    // "Notch" on a machine with a notch, and "Both", each a map of "text" and "value" (the stored raw
    // value). Shown on every machine: on Linux "Both" adds the notch's peek cards to the tray icon.
    QVariantList displayModeChoices() const;

    NotificationStatus notificationStatus() const { return m_notificationStatus; }
    NotificationForm notificationForm() const;
    // The per-event switches show under "Desktop Notifications" while it is on.
    bool showsNotificationSwitches() const;
    QString notificationServiceMissingText() const;
    // Asks the desktop for permission; the answer turns the section into its switches or its hint.
    Q_INVOKABLE void requestNotificationPermission();

    // Whether the hook is installed, as last read from disk (false until the first reading is in).
    bool hookInstalled() const { return m_hookInstalled; }
    QString hookSymbol() const;
    QString hookButtonTitle() const;
    // The last installation's result while it is shown, else empty (the button shows).
    QString hookStatusMessage() const { return m_hookStatusMessage.value_or(QString()); }
    bool installingHook() const { return m_installingHook; }
    // Installs off the interface thread; the result shows in place of the button for a while.
    Q_INVOKABLE void installHook();
    // Reads the hook's status again, off the interface thread; hookChanged tells of a change.
    Q_INVOKABLE void refreshHookStatus();

    bool showsSoundRows() const;
    QList<SoundSettingRow*> soundRows() const { return m_soundRows; }
    QList<QObject*> soundRowObjects() const;
    // Lists the system sounds again for the rows.
    Q_INVOKABLE void loadSoundSettings();

    // The tab came on screen: the sounds are listed, the notification status asked and the hook read.
    Q_INVOKABLE void tabShown();

    // Declared for the IDE extensions and never filled.
    QList<ExtensionInstaller::IDEStatus> ideStatuses() const { return m_ideStatuses; }
    std::optional<QString> ideInstallMessage() const { return m_ideInstallMessage; }

Q_SIGNALS:
    void launchAtLoginChanged();
    void notificationFormChanged();
    void showsNotificationSwitchesChanged();
    void hookChanged();
    void showsSoundRowsChanged();

private:
    void refreshNotificationStatus();
    void setNotificationStatus(NotificationStatus status);
    void finishHookInstall(const QString& message, bool installed);

    Settings& m_settings;
    NotificationService& m_notifications;
    SoundService& m_sounds;
    const GeneralSettingsOptions m_options;
    const bool m_hasNotch;
    bool m_launchAtLogin = false;
    NotificationStatus m_notificationStatus = NotificationStatus::notDetermined;
    bool m_hookInstalled = false;
    bool m_installingHook = false;
    int m_hookReadings = 0;  // the readings and installations started: only the last one's outcome shows
    std::optional<QString> m_hookStatusMessage;
    QTimer m_hookMessageTimer;
    QList<SoundSettingRow*> m_soundRows;
    QList<ExtensionInstaller::IDEStatus> m_ideStatuses;
    std::optional<QString> m_ideInstallMessage;
};
