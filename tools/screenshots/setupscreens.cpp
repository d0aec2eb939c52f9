// The setup window's pages, each in the states it shows, from a home of the picture's own.

#include "screenregistry.h"

#include "platform/defaults.h"
#include "platform/settings.h"
#include "platform/soundplayer.h"
#include "views/setup/onboardingviewmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTimer>

#include <functional>

namespace {

// Every setup state registers with this size.
const QSize windowSize(520, 480);

// Pictures are silent.
class SilentSoundPlayer : public SoundPlayer
{
public:
    void play(const QString&) override {}
};

// Makes the parent folders, then writes all of content. It returns false when the file cannot be
// opened or fewer bytes are written. With executable, the permissions become read, write and
// execute for the owner only, and failing to set them also returns false.
bool writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    return !executable || file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A wizard over defaults and a home in the picture's folder. Its `which` prints what `found` gives for a
// name and finds nothing else; the login shell and the known paths find nothing.
struct Wizard {
    // A reference: the Wizard must not outlive the context whose folder and kept objects it points
    // into.
    ScreenContext& context;
    OnboardingViewModel* model = nullptr;
    Defaults* defaults = nullptr;

    QString home() const { return context.temporaryPath() + QStringLiteral("/home"); }
};

// Builds the wizard over fresh defaults and settings in the screen's folder, all kept in the
// context. The which script answers each key of found with its value and exits 1 for any other
// name. For example, {tool: /opt/bin/tool} adds the line tool) echo '/opt/bin/tool' ;; before the
// catch-all. Home, which, login shell and version folder point at the fixture, and both delays are
// zero. adjust runs last, so a state can override any of these fields.
Wizard makeWizard(ScreenContext& context, const QMap<QString, QString>& found = {},
                  const std::function<void(OnboardingEnvironment&)>& adjust = {})
{
    Wizard wizard{context};
    const QString folder = context.temporaryPath();
    wizard.defaults = context.keep(std::make_unique<Defaults>(folder + QStringLiteral("/defaults.json")));
    auto* settings = context.keep(std::make_unique<Settings>(*wizard.defaults));
    auto* player = context.keep(std::make_unique<SilentSoundPlayer>());

    QByteArray which = "#!/bin/sh\ncase \"$1\" in\n";
    for (auto it = found.begin(); it != found.end(); ++it)
        which += it.key().toUtf8() + ") echo '" + it.value().toUtf8() + "' ;;\n";
    which += "*) exit 1 ;;\nesac\n";
    // Made executable so it can run as the shell script its first line names.
    writeFile(folder + QStringLiteral("/which"), which, true);

    OnboardingEnvironment environment;
    environment.hookInstaller = HookInstaller(wizard.home());
    ExecutableFinder::Places places = ExecutableFinder::Places::current();
    places.home = wizard.home();
    places.whichPath = folder + QStringLiteral("/which");
    // /bin/false exits with failure at once, so asking the login shell finds nothing.
    places.loginShell = QStringLiteral("/bin/false");
    places.nVersionsFolder = folder + QStringLiteral("/n");
    environment.finder = ExecutableFinder(places);
    // Empty, so no fixed path on this machine can be found.
    environment.claudeKnownPaths = {};
    environment.pythonKnownPaths = {};
    environment.checkDelay = std::chrono::milliseconds(0);
    environment.installDelay = std::chrono::milliseconds(0);
    if (adjust)
        adjust(environment);
    wizard.model = context.keep(std::make_unique<OnboardingViewModel>(*settings, *player, environment));
    return wizard;
}

// Moves to the step, running each entry action on the way, and lets what they started end.
void enter(Wizard& wizard, OnboardingStep step, bool settle = true)
{
    while (wizard.model->currentStep() != step)
        wizard.model->advance();
    if (settle) {
        OnboardingViewModel::waitForBackgroundWork(30000);
        QCoreApplication::processEvents();
    }
}

// Loads OnboardingView.qml over the model as enter left it.
QObject* show(Wizard& wizard)
{
    return wizard.context.load(QStringLiteral("OnboardingView.qml"),
                               {{QStringLiteral("viewModel"), QVariant::fromValue(wizard.model)}});
}

// A page reached through the wizard with nothing else done.
ScreenState page(const QString& screen, const QString& state, OnboardingStep step)
{
    return {screen, state, windowSize, false, [step](ScreenContext& context) {
                Wizard wizard = makeWizard(context);
                enter(wizard, step);
                return show(wizard);
            }};
}

const QString longClaudePath =
    QStringLiteral("/home/someone/.local/share/fnm/node-versions/v22.11.0/installation/bin/claude");

// The window itself, as the application opens it.
const ScreenRegistrar welcome{{QStringLiteral("setup-welcome"), QStringLiteral("window"), windowSize, false,
                               [](ScreenContext& context) {
    // No step is entered: the window opens on whatever step a fresh model starts at.
    Wizard wizard = makeWizard(context);
    return context.load(QStringLiteral("SetupWindow.qml"),
                        {{QStringLiteral("viewModel"), QVariant::fromValue(wizard.model)}});
}}};

const ScreenRegistrar capabilities{
    page(QStringLiteral("setup-capabilities"), QStringLiteral("all"), OnboardingStep::capabilities)};

const ScreenRegistrar capabilitiesUnavailable{{QStringLiteral("setup-capabilities"), QStringLiteral("unavailable"),
                                               windowSize, false, [](ScreenContext& context) {
    Wizard wizard = makeWizard(context, {}, [](OnboardingEnvironment& environment) {
        // Both questions answer false at once, before the answer call returns.
        environment.askNotificationsAuthorised = [](const OnboardingEnvironment::Answer& answer) { answer(false); };
        environment.askDictationAuthorised = [](const OnboardingEnvironment::Answer& answer) { answer(false); };
    });
    enter(wizard, OnboardingStep::capabilities);
    return show(wizard);
}}};

// The checks wait long enough for the picture to show them running.
const ScreenRegistrar dependenciesChecking{{QStringLiteral("setup-dependencies"), QStringLiteral("checking"),
                                            windowSize, false, [](ScreenContext& context) {
    Wizard wizard = makeWizard(context, {}, [](OnboardingEnvironment& environment) {
        // The checks are delayed 2500 ms, and with settle false nothing waits for them, so the
        // page is shown while the checks still run.
        environment.checkDelay = std::chrono::milliseconds(2500);
    });
    enter(wizard, OnboardingStep::checkDependencies, false);
    return show(wizard);
}}};

const ScreenRegistrar dependenciesFound{{QStringLiteral("setup-dependencies"), QStringLiteral("found"), windowSize,
                                         false, [](ScreenContext& context) {
    // which finds both names: the first at the long path, and python3 at /usr/bin/python3.
    Wizard wizard = makeWizard(context, {{QStringLiteral("claude"), longClaudePath},
                                         {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}});
    enter(wizard, OnboardingStep::checkDependencies);
    return show(wizard);
}}};

const ScreenRegistrar dependenciesMissing{{QStringLiteral("setup-dependencies"), QStringLiteral("not-found"),
                                           windowSize, false, [](ScreenContext& context) {
    // Only python3 is found; the other name falls to the catch-all and is missing.
    Wizard wizard = makeWizard(context, {{QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}});
    enter(wizard, OnboardingStep::checkDependencies);
    return show(wizard);
}}};

const ScreenRegistrar hookReady{page(QStringLiteral("setup-hook"), QStringLiteral("ready"), OnboardingStep::installHook)};

// The installation waits long enough for the picture; its home cannot be written, so when it runs at last
// it writes nothing anywhere.
const ScreenRegistrar hookInstalling{{QStringLiteral("setup-hook"), QStringLiteral("installing"), windowSize, false,
                                      [](ScreenContext& context) {
    Wizard wizard = makeWizard(context, {}, [](OnboardingEnvironment& environment) {
        environment.installDelay = std::chrono::milliseconds(2500);
        environment.hookInstaller = HookInstaller(QStringLiteral("/proc/tov-no-home"));
    });
    enter(wizard, OnboardingStep::installHook);
    // Started after enter settled and not waited for, so the 2500 ms delay keeps it running while
    // the page is shown.
    wizard.model->installHook();
    return show(wizard);
}}};

// After an installation that ran to its end, in a home whose settings hold `settings` (none: no file); with
// `detailsOpened`, a failure's details shown.
ScreenState afterInstallation(const QString& state, const QByteArray& settings, bool detailsOpened = false)
{
    return {QStringLiteral("setup-hook"), state, windowSize, false, [settings, detailsOpened](ScreenContext& context) {
                Wizard wizard = makeWizard(context);
                if (!settings.isNull())
                    writeFile(wizard.home() + QStringLiteral("/.claude/settings.json"), settings);
                enter(wizard, OnboardingStep::installHook);
                wizard.model->installHook();
                // installHook starts after enter's settle, so the wait is repeated here to let it
                // finish before the view is built.
                OnboardingViewModel::waitForBackgroundWork(30000);
                QCoreApplication::processEvents();
                QObject* root = show(wizard);
                QQuickItem* details = findItem(qobject_cast<QQuickItem*>(root), QStringLiteral("hookDetails"));
                // Set on the item only after the view exists; without a hookDetails item, nothing
                // changes.
                if (details && detailsOpened)
                    details->setProperty("opened", true);
                return root;
            }};
}

const QByteArray cutOffSettings = "{\"hooks\": {\"Stop\": [";
const ScreenRegistrar hookInstalled{afterInstallation(QStringLiteral("installed"), QByteArray())};
const ScreenRegistrar hookFailed{afterInstallation(QStringLiteral("failed"), cutOffSettings)};
const ScreenRegistrar hookFailedDetails{afterInstallation(QStringLiteral("failed-details"), cutOffSettings, true)};

const ScreenRegistrar soundsDefault{
    page(QStringLiteral("setup-sounds"), QStringLiteral("defaults"), OnboardingStep::sounds)};

const ScreenRegistrar soundsChosen{{QStringLiteral("setup-sounds"), QStringLiteral("chosen"), windowSize, false,
                                    [](ScreenContext& context) {
    Wizard wizard = makeWizard(context);
    // The three sounds are set straight in defaults, each in a different form: a file path, a
    // system: name and none.
    wizard.defaults->setValue(QStringLiteral("sound_permissionPrompt"), QStringLiteral("/home/someone/Sounds/chime.wav"));
    wizard.defaults->setValue(QStringLiteral("sound_taskComplete"), QStringLiteral("system:complete"));
    wizard.defaults->setValue(QStringLiteral("sound_question"), QStringLiteral("none"));
    enter(wizard, OnboardingStep::sounds);
    return show(wizard);
}}};

// The picker of the task's sound, open at the sound a stored classic name plays: it opens once the window
// shows.
const ScreenRegistrar soundsPicker{{QStringLiteral("setup-sounds"), QStringLiteral("picker-open"), windowSize, false,
                                    [](ScreenContext& context) {
    Wizard wizard = makeWizard(context);
    wizard.defaults->setValue(QStringLiteral("sound_taskComplete"), QStringLiteral("system:Hero"));
    enter(wizard, OnboardingStep::sounds);
    QObject* root = show(wizard);
    // Fires 200 ms after show, with the timer parented to root so it cannot fire after root is
    // gone; a missing picker or popup leaves the page as it is.
    QTimer::singleShot(200, root, [root] {
        QQuickItem* picker = findItem(qobject_cast<QQuickItem*>(root), QStringLiteral("soundPicker-taskComplete"));
        if (auto* popup = picker ? picker->property("popup").value<QObject*>() : nullptr)
            QMetaObject::invokeMethod(popup, "open");
    });
    return root;
}}};

const ScreenRegistrar displayMenuBar{
    page(QStringLiteral("setup-display"), QStringLiteral("menu-bar"), OnboardingStep::displayMode)};

const ScreenRegistrar displayBoth{{QStringLiteral("setup-display"), QStringLiteral("both"), windowSize, false,
                                   [](ScreenContext& context) {
    Wizard wizard = makeWizard(context);
    enter(wizard, OnboardingStep::displayMode);
    // Chosen on the model after entering the step and before the view loads.
    wizard.model->chooseDisplayMode(QStringLiteral("both"));
    return show(wizard);
}}};

// A display with a camera housing offers the notch too, and marks it at first.
const ScreenRegistrar displayWithNotch{{QStringLiteral("setup-display"), QStringLiteral("with-notch"), windowSize,
                                        false, [](ScreenContext& context) {
    Wizard wizard = makeWizard(context, {}, [](OnboardingEnvironment& environment) {
        // Only the notch question changes; every other environment field keeps makeWizard's value.
        environment.hasNotchDisplay = [] { return true; };
    });
    enter(wizard, OnboardingStep::displayMode);
    return show(wizard);
}}};

// The keyboard on a choice that is not the chosen one, as the arrow keys leave it.
const ScreenRegistrar displayKeyboard{{QStringLiteral("setup-display"), QStringLiteral("keyboard"), windowSize, false,
                                       [](ScreenContext& context) {
    Wizard wizard = makeWizard(context);
    enter(wizard, OnboardingStep::displayMode);
    // shownItem skips hidden items, and withKeyboardOn waits for the active window before focusing
    // the one it finds.
    return withKeyboardOn(show(wizard), [](QQuickItem* root) { return shownItem(root, QStringLiteral("displayMode-both")); });
}}};

// The last step; enter advances through every earlier step to reach it.
const ScreenRegistrar done{page(QStringLiteral("setup-done"), QStringLiteral("last"), OnboardingStep::done)};

} // namespace
