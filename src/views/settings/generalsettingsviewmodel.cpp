/*
 * Holds the General tab's state and the rules for what it shows: launch at login, display modes,
 * notification permission, the hook and the sound rows. Answers that come later arrive by
 * callbacks guarded with a QPointer, or from the thread pool through QFutureWatchers that finish
 * on this object's thread. The counter m_hookReadings makes only the latest hook reading or
 * installation change the state. The sound rows are made once in the constructor and refreshed by
 * tabShown.
 */
#include "views/settings/generalsettingsviewmodel.h"

#include "attention/notificationservice.h"
#include "platform/settings.h"
#include "views/settings/soundsettingrow.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// What the background installation hands back to the interface thread: the installer's message and
// a fresh reading of whether the hook is in place.
struct HookInstallResult {
    QString message;
    bool installed = false;
};

} // namespace

GeneralSettingsViewModel::GeneralSettingsViewModel(Settings& settings, NotificationService& notifications,
                                                   SoundService& sounds, FilePicker& filePicker,
                                                   GeneralSettingsOptions options, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_notifications(notifications)
    , m_sounds(sounds)
    , m_options(std::move(options))
    , m_hasNotch(m_options.hasNotch && m_options.hasNotch())
    , m_launchAtLogin(m_options.autostart.isEnabled())
{
    // The first hook reading starts at construction; hookInstalled stays false until it comes
    // back.
    refreshHookStatus();
    // One row for each event that allSoundEvents lists. Each row is a QObject child of this model,
    // which deletes it.
    for (SoundEvent event : allSoundEvents())
        m_soundRows.append(new SoundSettingRow(event, m_settings, m_sounds, filePicker, this));

    // Settings' switches decide what shows, so their signals are forwarded as this model's own and
    // the QML bindings read again.
    connect(&m_settings, &Settings::notificationsEnabledChanged, this,
            &GeneralSettingsViewModel::showsNotificationSwitchesChanged);
    connect(&m_settings, &Settings::soundsEnabledChanged, this, &GeneralSettingsViewModel::showsSoundRowsChanged);

    // The timer belongs to this model: a closed window takes it along, so it never fires into nothing.
    m_hookMessageTimer.setSingleShot(true);
    m_hookMessageTimer.setInterval(m_options.messageDuration);
    // When the result's time is up, the message goes and the button returns. The disk is then read
    // again, so the symbol follows what is actually installed.
    connect(&m_hookMessageTimer, &QTimer::timeout, this, [this] {
        m_hookStatusMessage.reset();
        refreshHookStatus();
        Q_EMIT hookChanged();
    });
}

GeneralSettingsViewModel::~GeneralSettingsViewModel() = default;

QVariantList GeneralSettingsViewModel::displayModeChoices() const
{
    const auto choice = [](const QString& text, const QString& value) {
        return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
    };
    // A missing hasTray function counts as a tray. Without a tray the first entry reads "Window"
    // but still stores "menuBar".
    const bool hasTray = !m_options.hasTray || m_options.hasTray();
    QVariantList choices{choice(hasTray ? QStringLiteral("Tray") : QStringLiteral("Window"), QStringLiteral("menuBar"))};
    if (m_hasNotch)
        choices.append(choice(QStringLiteral("Notch"), QStringLiteral("notch")));
    // With a tray and no notch the list is Tray/menuBar, then Both/both.
    choices.append(choice(QStringLiteral("Both"), QStringLiteral("both")));
    return choices;
}

void GeneralSettingsViewModel::updateLaunchAtLogin(bool on)
{
    // On failure m_launchAtLogin keeps its old value.
    const bool done = on ? m_options.autostart.enable() : m_options.autostart.disable();
    if (done)
        m_launchAtLogin = on;
    // Emitted also after a failure: the switch moved by itself and goes back to the state kept here.
    Q_EMIT launchAtLoginChanged();
}

GeneralSettingsViewModel::NotificationForm GeneralSettingsViewModel::notificationForm() const
{
    switch (m_notificationStatus) {
    case NotificationStatus::authorized:
        return SwitchesForm;
    case NotificationStatus::denied:
        return UnavailableForm;
    case NotificationStatus::notDetermined:
        return RequestForm;
    }
    // Reached only for a value outside the enum, which falls back to the request form.
    return RequestForm;
}

bool GeneralSettingsViewModel::showsNotificationSwitches() const
{
    return notificationForm() == SwitchesForm && m_settings.notificationsEnabled();
}

QString GeneralSettingsViewModel::notificationServiceMissingText() const
{
    return QStringLiteral("The desktop's notification service is missing or cannot show buttons.");
}

void GeneralSettingsViewModel::refreshNotificationStatus()
{
    // The answer may come after the model is destroyed; the QPointer then drops it.
    m_notifications.authorizationStatus([model = QPointer<GeneralSettingsViewModel>(this)](bool authorised) {
        if (model)
            model->setNotificationStatus(authorised ? NotificationStatus::authorized : NotificationStatus::denied);
    });
}

void GeneralSettingsViewModel::requestNotificationPermission()
{
    m_notifications.requestAuthorization([model = QPointer<GeneralSettingsViewModel>(this)](bool granted) {
        if (model)
            model->setNotificationStatus(granted ? NotificationStatus::authorized : NotificationStatus::denied);
    });
}

void GeneralSettingsViewModel::setNotificationStatus(NotificationStatus status)
{
    // An unchanged status emits nothing, so repeated tabShown calls cause no redraw.
    if (status == m_notificationStatus)
        return;
    m_notificationStatus = status;
    Q_EMIT notificationFormChanged();
    Q_EMIT showsNotificationSwitchesChanged();
}

QString GeneralSettingsViewModel::hookSymbol() const
{
    return m_hookInstalled ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle");
}

QString GeneralSettingsViewModel::hookButtonTitle() const
{
    return m_hookInstalled ? QStringLiteral("Reinstall") : QStringLiteral("Install");
}

void GeneralSettingsViewModel::installHook()
{
    // While a result shows, or an installation runs, there is no button to press.
    if (m_installingHook || m_hookStatusMessage)
        return;
    // Bumping m_hookReadings makes any reading still in flight discard its result, so an older
    // reading cannot overwrite this installation's outcome.
    m_installingHook = true;
    ++m_hookReadings;
    Q_EMIT hookChanged();
    // The task gets copies of the installer and the port, so the worker touches no member. The
    // port is asked here, on the interface thread.
    const HookInstaller installer = m_options.hookInstaller;
    const quint16 port = m_options.hookPort();
    // The watcher is a child of this model, so a destroyed model takes it and its connection
    // along. It deletes itself after handing on the result.
    auto* watcher = new QFutureWatcher<HookInstallResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const HookInstallResult result = watcher->result();
        watcher->deleteLater();
        finishHookInstall(result.message, result.installed);
    });
    watcher->setFuture(QtConcurrent::run([installer, port] {
        HookInstallResult result;
        result.message = installer.install(port);
        // Read on the worker, after installing, so the symbol reflects the disk and not only the
        // message.
        result.installed = installer.isInstalled();
        return result;
    }));
}

void GeneralSettingsViewModel::finishHookInstall(const QString& message, bool installed)
{
    m_installingHook = false;
    m_hookStatusMessage = message;
    m_hookInstalled = installed;
    // Starts the time after which the message gives way to the button again.
    m_hookMessageTimer.start();
    Q_EMIT hookChanged();
}

void GeneralSettingsViewModel::refreshHookStatus()
{
    // Read in the background: Claude Code's settings are the user's file, which may sit on a slow disk.
    const HookInstaller installer = m_options.hookInstaller;
    // Each reading takes a number; for example, with readings 3 and 4 in flight, reading 3 finds
    // m_hookReadings at 4 and drops its result.
    const int reading = ++m_hookReadings;
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, reading] {
        const bool installed = watcher->result();
        watcher->deleteLater();
        // A later reading, or an installation started meanwhile, tells for itself.
        if (reading != m_hookReadings || installed == m_hookInstalled)
            return;
        m_hookInstalled = installed;
        Q_EMIT hookChanged();
    });
    watcher->setFuture(QtConcurrent::run([installer] { return installer.isInstalled(); }));
}

bool GeneralSettingsViewModel::showsSoundRows() const
{
    return m_settings.soundsEnabled();
}

QList<QObject*> GeneralSettingsViewModel::soundRowObjects() const
{
    // Converts the row pointers to QObject* for the list property QML reads.
    return {m_soundRows.cbegin(), m_soundRows.cend()};
}

void GeneralSettingsViewModel::loadSoundSettings()
{
    // Lists the folder once and gives the same names to every row; rows with unchanged names emit
    // nothing.
    const QStringList names = SoundService::systemSounds(m_options.soundsFolder);
    for (SoundSettingRow* row : std::as_const(m_soundRows))
        row->setSystemSounds(names);
}

void GeneralSettingsViewModel::tabShown()
{
    // Runs on each showing, so sounds, permission and hook reflect changes made while the tab was
    // hidden.
    loadSoundSettings();
    refreshNotificationStatus();
    refreshHookStatus();
}
