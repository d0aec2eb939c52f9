// The settings window's screens: each tab, desktop notifications to be had and not, a custom sound, a
// hook installed, an onboarding reset, a debug log the desktop could not open.

#include "screenregistry.h"

#include "attention/notificationservice.h"
#include "attention/soundservice.h"
#include "control/telegramservice.h"
#include "platform/defaults.h"
#include "platform/filepicker_dialog.h"
#include "platform/notifications.h"
#include "platform/settings.h"
#include "platform/soundplayer.h"
#include "platform/updater.h"
#include "views/settings/settingsviewmodel.h"

#include <QDir>
#include <QQuickItem>
#include <QTimer>

namespace {

// Stands in for the desktop's notification service: answers every question with one status.
class FixtureNotificationCenter : public NotificationCenter
{
public:
    // One flag answers every authorisation question: true reports authorised, false reports
    // denied.
    explicit FixtureNotificationCenter(bool authorised)
        : m_authorised(authorised)
    {
    }

    // Calls the handler before returning, with an empty second argument.
    void requestAuthorization(AuthorizationHandler handler) override { handler(m_authorised, std::nullopt); }
    void authorizationStatus(std::function<void(AuthorizationStatus)> handler) override
    {
        handler(m_authorised ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
    }
    void setNotificationCategories(const QList<NotificationCategory>&) override {}
    // Completes each request at once with an empty optional and shows nothing.
    void add(const NotificationRequest&, DeliveryHandler completion) override { completion(std::nullopt); }

private:
    bool m_authorised;
};

// Plays nothing, so no state makes a sound while it is pictured.
class SilentSoundPlayer : public SoundPlayer
{
public:
    void play(const QString&) override {}
};

// What a settings state differs in. The default values give the General tab with notifications
// authorised, and each registrar names only its differences with designated initialisers.
struct Fixture {
    bool notificationsAuthorised = true;
    bool hookInstalled = false;
    QString customQuestionSound = QString();   // a file's name in the screen's folder; empty: the default
    int tab = 0;                   // General, About, Debug
    bool scrollToEnd = false;
    bool openQuestionSoundPicker = false;   // after scrolling to the end
    bool resetOnboarding = false;
    bool openLogFails = false;   // the desktop has no program to open the log with
};

// Builds the settings view over fixture services in the screen's temporary folder. Each object is
// kept before the next one takes a reference to it, and the context releases them newest first, so
// a service goes before the objects it depends on. Steps that change state (hook installed,
// onboarding reset, log opened) run before the view loads. Scrolling and the popup wait on timers
// parented to the view.
QObject* buildSettings(ScreenContext& context, const Fixture& fixture)
{
    const QString folder = context.temporaryPath();
    const QString home = folder + QStringLiteral("/home");
    // The home the hook installer writes into; the custom sound's path also points under it.
    QDir().mkpath(home);
    auto* defaults = context.keep(std::make_unique<Defaults>(folder + QStringLiteral("/defaults.json")));
    auto* settings = context.keep(std::make_unique<Settings>(*defaults));
    settings->setHasCompletedOnboarding(true);
    if (!fixture.customQuestionSound.isEmpty())
        settings->setSoundQuestion(home + QStringLiteral("/Sounds/") + fixture.customQuestionSound);
    auto* center = context.keep(std::make_unique<FixtureNotificationCenter>(fixture.notificationsAuthorised));
    auto* notifications = context.keep(std::make_unique<NotificationService>(*center, *defaults));
    auto* player = context.keep(std::make_unique<SilentSoundPlayer>());
    auto* sounds = context.keep(std::make_unique<SoundService>(*defaults, *player));
    // An address where nothing listens: no screen state reaches the network.
    auto* telegram = context.keep(std::make_unique<TelegramService>(QUrl(QStringLiteral("http://127.0.0.1:9"))));
    auto* updater = context.keep(std::make_unique<Updater>());
    auto* picker = context.keep(std::make_unique<DialogFilePicker>());

    SettingsOptions options;
    // Autostart's folder is the screen's own folder, not the user's configuration.
    options.general.autostart = Autostart(folder + QStringLiteral("/config"), QStringLiteral("/usr/bin/tov"));
    options.general.hookInstaller = HookInstaller(home, QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"));
    if (fixture.hookInstalled)
        options.general.hookInstaller.install(HookInstaller::defaultPort);
    // A no-op, so nothing the view does ends the tool.
    options.quit = [] {};
    if (fixture.openLogFails)
        options.openUrl = [](const QUrl&) { return QStringLiteral("xdg-open is not installed (package xdg-utils)"); };
    auto* model = context.keep(
        std::make_unique<SettingsViewModel>(*settings, *telegram, *notifications, *sounds, updater, *picker, options));
    // These run on the model before the view exists, so the Debug tab loads with their effects
    // already in the model.
    if (fixture.resetOnboarding)
        model->debug()->reset();
    if (fixture.openLogFails)
        model->debug()->openLog();

    QObject* view = context.load(QStringLiteral("SettingsView.qml"), {{"viewModel", QVariant::fromValue(model)}});
    if (!view)
        return nullptr;
    // findChild searches the QObject tree; without a settingsTabs object, the tab is left as the
    // view sets it.
    if (QObject* tabs = view->findChild<QObject*>(QStringLiteral("settingsTabs")))
        tabs->setProperty("currentIndex", fixture.tab);
    if (fixture.scrollToEnd) {
        // Once laid out, the General tab shows its last sections.
        QTimer::singleShot(200, view, [view] {
            if (auto* form = view->findChild<QQuickItem*>(QStringLiteral("generalSettings")))
                form->setProperty("contentY", qMax(0.0, form->property("contentHeight").toDouble() - form->height()));
        });
    }
    if (fixture.openQuestionSoundPicker) {
        // 400 ms comes after the 200 ms scroll, so the picker is found where the scrolled form
        // puts it. The timer is parented to the view, so it never fires after the view is gone.
        QTimer::singleShot(400, view, [view] {
            QQuickItem* picker = findItem(qobject_cast<QQuickItem*>(view), QStringLiteral("soundPicker_question"));
            // When the picker or its popup property is missing, nothing opens and the picture
            // shows the scrolled form.
            if (auto* popup = picker ? picker->property("popup").value<QObject*>() : nullptr)
                QMetaObject::invokeMethod(popup, "open");
        });
    }
    return view;
}

// Every settings state here registers with this size.
const QSize windowSize(440, 480);

// The unchanged Fixture: General tab, notifications authorised, no hook, default sound.
const ScreenRegistrar generalAuthorised{{QStringLiteral("settings-general"), QStringLiteral("notifications-authorised"),
                                         windowSize, false, [](ScreenContext& context) {
                                             return buildSettings(context, {});
                                         }}};
const ScreenRegistrar generalUnavailable{{QStringLiteral("settings-general"), QStringLiteral("notifications-missing"),
                                          windowSize, false, [](ScreenContext& context) {
                                              // Only the notification answer changes, so the
                                              // General tab shows the denied status.
                                              return buildSettings(context, {.notificationsAuthorised = false});
                                          }}};
const ScreenRegistrar generalCustomSound{{QStringLiteral("settings-general"), QStringLiteral("custom-sound"),
                                          windowSize, false, [](ScreenContext& context) {
                                              // A hook installed and a custom question sound, with
                                              // the General tab scrolled to its end.
                                              return buildSettings(context, {.hookInstalled = true,
                                                                             .customQuestionSound = QStringLiteral("Doorbell Chime.wav"),
                                                                             .scrollToEnd = true});
                                          }}};
const ScreenRegistrar generalSoundPicker{{QStringLiteral("settings-general"), QStringLiteral("sound-picker-open"),
                                          windowSize, false, [](ScreenContext& context) {
                                              return buildSettings(context, {.scrollToEnd = true,
                                                                             .openQuestionSoundPicker = true});
                                          }}};
// The keyboard on a control of the General tab: the chosen tab, a switch, the chosen display mode, and a
// sound's picker below the visible part, which the form scrolls into sight.
ScreenState generalKeyboard(const QString& state, const QString& control)
{
    // control is copied into both lambdas because they run after generalKeyboard returns; the
    // picked item is the first shown item with that objectName.
    return {QStringLiteral("settings-general"), state, windowSize, false, [control](ScreenContext& context) {
                return withKeyboardOn(buildSettings(context, {}),
                                      [control](QQuickItem* root) { return shownItem(root, control); });
            }};
}
const ScreenRegistrar keyboardTab{generalKeyboard(QStringLiteral("keyboard-tab"), QStringLiteral("generalTab"))};
const ScreenRegistrar keyboardSwitch{generalKeyboard(QStringLiteral("keyboard-switch"), QStringLiteral("launchAtLoginSwitch"))};
const ScreenRegistrar keyboardDisplayMode{
    generalKeyboard(QStringLiteral("keyboard-display-mode"), QStringLiteral("displayMode_menuBar"))};
const ScreenRegistrar keyboardSoundPicker{
    generalKeyboard(QStringLiteral("keyboard-sound-picker"), QStringLiteral("soundPicker_question"))};
const ScreenRegistrar about{{QStringLiteral("settings-about"), QStringLiteral("default"), windowSize, false,
                             [](ScreenContext& context) { return buildSettings(context, {.tab = 1}); }}};
const ScreenRegistrar debug{{QStringLiteral("settings-debug"), QStringLiteral("default"), windowSize, false,
                             [](ScreenContext& context) { return buildSettings(context, {.tab = 2}); }}};
const ScreenRegistrar debugReset{{QStringLiteral("settings-debug"), QStringLiteral("reset"), windowSize, false,
                                  [](ScreenContext& context) {
                                      return buildSettings(context, {.tab = 2, .resetOnboarding = true});
                                  }}};
const ScreenRegistrar debugOpenFailed{{QStringLiteral("settings-debug"), QStringLiteral("open-failed"), windowSize, false,
                                       [](ScreenContext& context) {
                                           return buildSettings(context, {.tab = 2, .openLogFails = true});
                                       }}};

} // namespace
