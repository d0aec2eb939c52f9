/*
 * Drives the first-run setup wizard. primaryAction and back move between steps, and entering a
 * step going forward runs that step's work: it asks the consent callbacks, looks up the two
 * programs, reads or installs the hook, loads the sound choices or probes for a notch display.
 * Slow work runs on a private thread pool, and its result is posted back to the interface thread
 * only while the view model still exists. Each change emits its own signal, plus flowChanged where
 * the buttons may be affected. Sound and display-mode choices, and a found claude path, are
 * written to the settings as soon as they are known.
 */
#include "views/setup/onboardingviewmodel.h"

#include "platform/settings.h"
#include "views/common/soundchoices.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace {

const QString claudeName = QStringLiteral("claude");
const QString pythonName = QStringLiteral("python3");

// The checks and installations of every setup window: a pool of their own, since a lookup may wait on a
// child process for seconds.
QThreadPool& setupPool()
{
    // A function-local static, created on first use and shared by every view model, so
    // waitForBackgroundWork waits for the work of all of them.
    static QThreadPool pool;
    return pool;
}

// Calls `apply` on the interface thread with the view model, unless it is gone by then.
void onMainThread(const QPointer<OnboardingViewModel>& model, std::function<void(OnboardingViewModel&)> apply)
{
    QCoreApplication* application = QCoreApplication::instance();
    // With no application object there is no event loop to post to, so the result is dropped.
    if (!application)
        return;
    // A queued call on the application object runs on the thread that owns it, the interface
    // thread, after the current event. The guard is checked there, at the moment apply would run.
    QMetaObject::invokeMethod(
        application,
        [model, apply = std::move(apply)] {
            if (model)
                apply(*model);
        },
        Qt::QueuedConnection);
}

// Waits `delay` on the setup's pool, runs `work` there and hands its result to `done` on the interface
// thread. The work runs to its end also when the view model goes meanwhile; only its result is dropped.
template <typename Result>
void runInBackground(OnboardingViewModel* model, std::chrono::milliseconds delay, std::function<Result()> work,
                     std::function<void(OnboardingViewModel&, Result)> done)
{
    // The worker lambda never touches the model; it only passes the guard on to onMainThread.
    const QPointer<OnboardingViewModel> guard(model);
    setupPool().start([guard, delay, work = std::move(work), done = std::move(done)] {
        // A zero delay, as checkHookStatus passes, skips the sleep.
        if (delay.count() > 0)
            QThread::msleep(ulong(delay.count()));
        Result result = work();
        onMainThread(guard, [done, result = std::move(result)](OnboardingViewModel& self) { done(self, result); });
    });
}

// An empty note means the card shows only its subtitle; capabilitySummary relies on this.
QVariantMap card(const QString& symbol, const QString& color, const QString& title, const QString& subtitle,
                 const QString& note = QString())
{
    return {{QStringLiteral("symbol"), symbol}, {QStringLiteral("color"), color}, {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle}, {QStringLiteral("note"), note}};
}

QVariantMap displayModeChoice(const QString& mode, const QString& symbol, const QString& title,
                              const QString& subtitle)
{
    return {{QStringLiteral("mode"), mode}, {QStringLiteral("symbol"), symbol}, {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle}};
}

// The stored sound of an event, or its default.
QString storedSound(const Settings& settings, SoundEvent event)
{
    // Reads the event's own setting; the default after the switch only serves a value outside the
    // three events.
    switch (event) {
    case SoundEvent::permissionPrompt:
        return settings.soundPermissionPrompt();
    case SoundEvent::taskComplete:
        return settings.soundTaskComplete();
    case SoundEvent::question:
        return settings.soundQuestion();
    }
    return defaultSpecification(event);
}

void storeSound(Settings& settings, SoundEvent event, const QString& sound)
{
    // An event outside the three writes nothing.
    switch (event) {
    case SoundEvent::permissionPrompt:
        settings.setSoundPermissionPrompt(sound);
        return;
    case SoundEvent::taskComplete:
        settings.setSoundTaskComplete(sound);
        return;
    case SoundEvent::question:
        settings.setSoundQuestion(sound);
        return;
    }
}

} // namespace

OnboardingViewModel::OnboardingViewModel(Settings& settings, SoundPlayer& player, OnboardingEnvironment environment,
                                         QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_player(player)
    , m_environment(std::move(environment))
{
    // Either program's status change also signals dependencyOutcomeChanged, so the heading and
    // summary refresh as each lookup ends.
    connect(this, &OnboardingViewModel::claudeCodeStatusChanged, this, &OnboardingViewModel::dependencyOutcomeChanged);
    connect(this, &OnboardingViewModel::pythonStatusChanged, this, &OnboardingViewModel::dependencyOutcomeChanged);
}

OnboardingViewModel::~OnboardingViewModel() = default;

bool OnboardingViewModel::showsBack() const
{
    // Welcome has nothing before it, and done ends the wizard, so only the steps between them
    // offer Back.
    return m_currentStep != OnboardingStep::welcome && m_currentStep != OnboardingStep::done;
}

QString OnboardingViewModel::primaryButtonTitle() const
{
    switch (m_currentStep) {
    case OnboardingStep::welcome:
        return QStringLiteral("Get Started");
    case OnboardingStep::checkDependencies:
        // If either program is missing, the button offers to go on without it; while a lookup
        // runs, canProceed disables the button instead.
        if (m_claudeCodeStatus.kind == DependencyStatus::Kind::notFound
            || m_pythonStatus.kind == DependencyStatus::Kind::notFound)
            return QStringLiteral("Continue Anyway");
        return QStringLiteral("Continue");
    case OnboardingStep::installHook:
        // The hook page's button follows the install state: unchecked offers to install, a failure
        // offers to go on anyway, and found offers to continue.
        switch (m_hookInstallStatus.kind) {
        case DependencyStatus::Kind::unchecked:
            return QStringLiteral("Install Hook");
        case DependencyStatus::Kind::checking:
            return QStringLiteral("Installing…");
        case DependencyStatus::Kind::notFound:
            return QStringLiteral("Continue Anyway");
        case DependencyStatus::Kind::found:
            return QStringLiteral("Continue");
        }
        return {};
    case OnboardingStep::done:
        return QStringLiteral("Start Using Tovarine");
    case OnboardingStep::capabilities:
    case OnboardingStep::sounds:
    case OnboardingStep::displayMode:
        return QStringLiteral("Continue");
    }
    return {};
}

bool OnboardingViewModel::canProceed() const
{
    const auto checking = DependencyStatus::Kind::checking;
    // Forward is blocked only while a lookup or an installation runs.
    if (m_currentStep == OnboardingStep::checkDependencies)
        return m_claudeCodeStatus.kind != checking && m_pythonStatus.kind != checking;
    if (m_currentStep == OnboardingStep::installHook)
        return m_hookInstallStatus.kind != checking;
    return true;
}

void OnboardingViewModel::primaryAction()
{
    if (!canProceed())
        return;
    if (m_currentStep == OnboardingStep::done) {
        // Emitted on every press on the done page; the step itself stays done.
        Q_EMIT completed();
        return;
    }
    // The first press on the hook page installs. Once there is an outcome, the next press
    // advances. A readback that already found the hook makes the first press advance.
    if (m_currentStep == OnboardingStep::installHook && m_hookInstallStatus.kind == DependencyStatus::Kind::unchecked) {
        installHook();
        return;
    }
    advance();
}

void OnboardingViewModel::advance()
{
    // Example: from sounds (4), raw 5 gives displayMode; from done, 7 gives none, so nothing
    // changes.
    const std::optional<OnboardingStep> next = onboardingStepFromRaw(rawValue(m_currentStep) + 1);
    if (!next)
        return;
    setCurrentStep(*next);
    // Entry work runs only when moving forward. back() only changes the step, so a revisited page
    // keeps its results until it is entered forward again, which reruns its work.
    runEntryAction();
}

void OnboardingViewModel::back()
{
    if (const std::optional<OnboardingStep> previous = onboardingStepFromRaw(rawValue(m_currentStep) - 1))
        setCurrentStep(*previous);
}

void OnboardingViewModel::setCurrentStep(OnboardingStep step)
{
    // Setting the current step again emits nothing.
    if (step == m_currentStep)
        return;
    m_currentStep = step;
    Q_EMIT currentStepChanged();
    Q_EMIT flowChanged();
}

void OnboardingViewModel::runEntryAction()
{
    switch (m_currentStep) {
    case OnboardingStep::capabilities:
        askCapabilities();
        return;
    case OnboardingStep::checkDependencies:
        startCheck(claudeName);
        startCheck(pythonName);
        return;
    case OnboardingStep::installHook:
        checkHookStatus();
        return;
    case OnboardingStep::sounds:
        loadSoundSelections();
        return;
    case OnboardingStep::displayMode:
        prepareDisplayModeStep();
        return;
    case OnboardingStep::welcome:
    case OnboardingStep::done:
        return;
    }
}

void OnboardingViewModel::startCheck(const QString& name)
{
    // Names other than claude and python3 are ignored, since only those two have a status.
    if (name != claudeName && name != pythonName)
        return;
    const bool claude = name == claudeName;
    // Checking is set before the work is queued, so canProceed disables the button at once.
    if (claude)
        setClaudeCodeStatus(DependencyStatus::checking());
    else
        setPythonStatus(DependencyStatus::checking());

    // The finder and paths are local copies captured by value, so the worker thread never reads
    // the view model's environment.
    const ExecutableFinder finder = m_environment.finder;
    const QStringList knownPaths = claude ? m_environment.claudeKnownPaths : m_environment.pythonKnownPaths;
    runInBackground<std::optional<QString>>(
        this, m_environment.checkDelay,
        [finder, name, claude, knownPaths] {
            // Only the claude lookup adds the finder's nodeBinDirectories; python3 gets an empty
            // extra list.
            return finder.findExecutable(name, knownPaths, claude ? finder.nodeBinDirectories() : QStringList());
        },
        [claude](OnboardingViewModel& self, std::optional<QString> path) {
            const DependencyStatus status = path ? DependencyStatus::found(*path) : DependencyStatus::notFound();
            // New Session runs the claude found here, whatever PATH its terminal's shell sets.
            if (claude && path)
                self.m_settings.setClaudePath(*path);
            if (claude)
                self.setClaudeCodeStatus(status);
            else
                self.setPythonStatus(status);
        });
}

void OnboardingViewModel::setClaudeCodeStatus(const DependencyStatus& status)
{
    // Emits even when the status is unchanged, as does setPythonStatus.
    m_claudeCodeStatus = status;
    Q_EMIT claudeCodeStatusChanged();
    Q_EMIT flowChanged();
}

void OnboardingViewModel::setPythonStatus(const DependencyStatus& status)
{
    m_pythonStatus = status;
    Q_EMIT pythonStatusChanged();
    Q_EMIT flowChanged();
}

const DependencyStatus& OnboardingViewModel::dependencyStatus(const QVariantMap& row) const
{
    // Any row whose name is not claude maps to python3's status.
    return row.value(QStringLiteral("name")).toString() == claudeName ? m_claudeCodeStatus : m_pythonStatus;
}

bool OnboardingViewModel::dependenciesChecked() const
{
    // A lookup has ended once it is found or notFound; unchecked and checking both count as not
    // yet.
    const auto ended = [](const DependencyStatus& status) {
        return status.kind == DependencyStatus::Kind::found || status.kind == DependencyStatus::Kind::notFound;
    };
    return ended(m_claudeCodeStatus) && ended(m_pythonStatus);
}

QString OnboardingViewModel::dependencyHeading() const
{
    if (!dependenciesChecked())
        return QStringLiteral("Checking Dependencies");
    QStringList missing;
    // Missing programs are collected in row order. Example: only python3 missing gives "Python 3
    // Not Found"; two missing titles are joined with " and ".
    for (const QVariant& row : dependencyRows()) {
        if (dependencyStatus(row.toMap()).kind == DependencyStatus::Kind::notFound)
            missing.append(row.toMap().value(QStringLiteral("title")).toString());
    }
    if (missing.isEmpty())
        return QStringLiteral("All Dependencies Found");
    return missing.join(QStringLiteral(" and ")) + QStringLiteral(" Not Found");
}

QString OnboardingViewModel::dependencySummary() const
{
    // Empty until both lookups have ended.
    if (!dependenciesChecked())
        return {};
    QStringList sentences;
    for (const QVariant& row : dependencyRows()) {
        const QVariantMap fields = row.toMap();
        const QString title = fields.value(QStringLiteral("title")).toString();
        const DependencyStatus& status = dependencyStatus(fields);
        // Each row gives one sentence: "<title> found at <path>." or "<title> not found. Install
        // it with: <hint>.".
        sentences.append(status.kind == DependencyStatus::Kind::found
                             ? title + QStringLiteral(" found at ") + status.path + u'.'
                             : title + QStringLiteral(" not found. Install it with: ")
                                   + fields.value(QStringLiteral("hint")).toString() + u'.');
    }
    return sentences.join(u' ');
}

QString OnboardingViewModel::hookStatusText() const
{
    switch (m_hookInstallStatus.kind) {
    case DependencyStatus::Kind::notFound:
        // A message from the installer or the readback replaces the default text when one is
        // present.
        return m_hookMessage.value_or(QStringLiteral("Installation failed."));
    case DependencyStatus::Kind::found:
        return m_hookMessage.value_or(QStringLiteral("Hook installed successfully."));
    case DependencyStatus::Kind::checking:
        return QStringLiteral("Installing…");
    case DependencyStatus::Kind::unchecked:
        return {};
    }
    return {};
}

bool OnboardingViewModel::showsRestartHint() const
{
    // The hint shows only once the hook is found, and only when the status text does not already
    // mention restarting, in any letter case.
    return m_hookInstallStatus.kind == DependencyStatus::Kind::found
        && !hookStatusText().contains(QStringLiteral("Restart"), Qt::CaseInsensitive);
}

void OnboardingViewModel::installHook()
{
    // Bumping the counter makes a readback from checkHookStatus that is still running see a
    // different number and drop its result.
    ++m_hookReadings;
    // The current message is kept; hookStatusText shows "Installing…" while checking in any case.
    setHook(DependencyStatus::checking(), m_hookMessage);
    struct Outcome {
        QString message;
        QString details;
        bool installed = false;
    };
    const HookInstaller installer = m_environment.hookInstaller;
    // The port is asked for here, on the interface thread, before the work is queued, as the
    // environment requires.
    const quint16 port = m_environment.hookPort();
    runInBackground<Outcome>(
        this, m_environment.installDelay,
        [installer, port] {
            Outcome outcome;
            // install returns the message and fills in the details through the pointer.
            outcome.message = installer.install(port, &outcome.details);
            outcome.installed = installer.isInstalled();
            return outcome;
        },
        [installer](OnboardingViewModel& self, Outcome outcome) {
            // Installed is what the installer finds afterwards, whatever its message said.
            self.setHook(outcome.installed ? DependencyStatus::found(installer.hookScriptPath())
                                           : DependencyStatus::notFound(),
                         outcome.message, outcome.details);
        });
}

void OnboardingViewModel::checkHookStatus()
{
    // Read in the background: Claude Code's settings are the user's file, which may sit on a slow disk.
    const HookInstaller installer = m_environment.hookInstaller;
    // Example: this readback takes number 3; if an installation then bumps the counter to 4, this
    // readback's result is ignored.
    const int reading = ++m_hookReadings;
    // Only a positive readback changes anything. A missing hook leaves the status unchecked, so
    // the page still offers to install.
    runInBackground<bool>(
        this, std::chrono::milliseconds(0), [installer] { return installer.isInstalled(); },
        [installer, reading](OnboardingViewModel& self, bool installed) {
            // An installation started meanwhile tells for itself.
            if (installed && reading == self.m_hookReadings)
                self.setHook(DependencyStatus::found(installer.hookScriptPath()),
                             QStringLiteral("Hook is already installed."));
        });
}

void OnboardingViewModel::setHook(const DependencyStatus& status, std::optional<QString> message, QString details)
{
    // Both change before anyone hears of it, so no page shows a new status with an old message.
    m_hookInstallStatus = status;
    m_hookMessage = std::move(message);
    m_hookDetails = std::move(details);
    // hookChanged is emitted before flowChanged, after all three fields are set.
    Q_EMIT hookChanged();
    Q_EMIT flowChanged();
}

QVariantMap OnboardingViewModel::soundSelectionMap() const
{
    QVariantMap map;
    // Keyed by the event's raw text, as soundRows is; an event without a choice shows its default.
    for (SoundEvent event : allSoundEvents())
        map.insert(rawValue(event), m_soundSelections.value(event, defaultSpecification(event)));
    return map;
}

QVariantMap OnboardingViewModel::soundSelectionTitles() const
{
    QVariantMap titles;
    for (SoundEvent event : allSoundEvents())
        titles.insert(rawValue(event),
                      SoundChoices::title(m_soundSelections.value(event, defaultSpecification(event))));
    return titles;
}

QVariantMap OnboardingViewModel::soundSelectionIndexes() const
{
    QVariantMap indexes;
    for (SoundEvent event : allSoundEvents()) {
        // An index is found only among the system sound entries; a selection not listed there gets
        // whatever indexOf returns for no match.
        indexes.insert(rawValue(event), SoundChoices::indexOf(m_soundEntries, m_soundSelections.value(
                                                                                  event, defaultSpecification(event))));
    }
    return indexes;
}

bool OnboardingViewModel::updateSoundEntries()
{
    QVariantList entries = SoundChoices::systemSoundEntries(SoundService::systemSounds());
    // Only a changed list is stored and signalled, so an unchanged one does not reset the pickers.
    if (entries == m_soundEntries)
        return false;
    m_soundEntries = std::move(entries);
    Q_EMIT soundEntriesChanged();
    return true;
}

void OnboardingViewModel::listSystemSounds()
{
    // Entries first: a picker given new entries starts over at the first, and the indexes that follow put
    // it back on the chosen one.
    if (updateSoundEntries())
        Q_EMIT soundSelectionsChanged();
}

void OnboardingViewModel::loadSoundSelections()
{
    updateSoundEntries();
    for (SoundEvent event : allSoundEvents()) {
        // Replaces this wizard's in-memory choice with what is stored, or with the event's
        // default.
        m_soundSelections.insert(event, storedSound(m_settings, event));
        Q_EMIT soundSelectionsChanged();
    }
}

void OnboardingViewModel::chooseSound(const QString& event, const QString& sound)
{
    const std::optional<SoundEvent> soundEvent = soundEventFromText(event);
    if (!soundEvent)
        return;
    // The memory is updated and signalled first, so the pickers follow; then the setting is
    // written. The sound is not checked against the entries.
    m_soundSelections.insert(*soundEvent, sound);
    Q_EMIT soundSelectionsChanged();
    storeSound(m_settings, *soundEvent, sound);
}

void OnboardingViewModel::chooseSoundAt(const QString& event, int entryIndex)
{
    // QVariantList::value gives an empty QVariant for an index out of range, so -1 or an index
    // past the end is handled like a divider.
    const QVariantMap entry = m_soundEntries.value(entryIndex).toMap();
    const QString sound = entry.value(QStringLiteral("value")).toString();
    if (sound.isEmpty()) {
        // A divider: the picker goes back to the selection.
        Q_EMIT soundSelectionsChanged();
        return;
    }
    chooseSound(event, sound);
}

void OnboardingViewModel::previewSound(const QString& event) const
{
    const std::optional<SoundEvent> soundEvent = soundEventFromText(event);
    if (!soundEvent)
        return;
    // Plays the wizard's choice, or the event's default when none is made.
    SoundService::playSound(m_soundSelections.value(*soundEvent, defaultSpecification(*soundEvent)), m_player);
}

QVariantList OnboardingViewModel::displayModeChoices() const
{
    // The stored values stay the same everywhere ("menuBar", "notch", "both"); the words say what this
    // desktop has. Without a camera housing the notch is only the card that drops from the top of the
    // screen when a session needs the user: nothing to hover.
    const QString tray = m_hasTray ? QStringLiteral("Tray icon") : QStringLiteral("Tovarine window");
    // The first choice is always menuBar and the last is always both; notch sits between them only
    // on a notch display, so there are two or three choices.
    QVariantList choices{displayModeChoice(
        QStringLiteral("menuBar"), QStringLiteral("menubar.rectangle"),
        m_hasTray ? QStringLiteral("Tray") : QStringLiteral("Window"),
        m_hasTray ? QStringLiteral("Click the tray icon to view sessions")
                  : QStringLiteral("Open the Tovarine window to view sessions"))};
    if (m_hasNotch) {
        choices.append(displayModeChoice(QStringLiteral("notch"), QStringLiteral("rectangle.topthird.inset.filled"),
                                         QStringLiteral("Notch"), QStringLiteral("Hover over the notch to view sessions")));
    }
    choices.append(displayModeChoice(QStringLiteral("both"), QStringLiteral("square.on.square"), QStringLiteral("Both"),
                                     m_hasNotch ? tray + QStringLiteral(" and notch, together")
                                                : tray + QStringLiteral(", and alerts at the top of the screen")));
    return choices;
}

void OnboardingViewModel::setHasTray(bool hasTray)
{
    // The tray flag changes the wording of the display modes and of the capability cards, so both
    // signals fire.
    if (m_hasTray == hasTray)
        return;
    m_hasTray = hasTray;
    Q_EMIT displayModeChanged();
    Q_EMIT capabilitiesChanged();
}

QString OnboardingViewModel::welcomeText() const
{
    // The closing words follow the tray flag, as doneText and doneHint do.
    return QStringLiteral("Tovarine monitors your Claude Code sessions and notifies you\nwhen they need attention — ")
         + (m_hasTray ? QStringLiteral("right from your system tray.") : QStringLiteral("right from its own window."));
}

QString OnboardingViewModel::doneText() const
{
    return (m_hasTray ? QStringLiteral("Tovarine will live in your system tray and notify you")
                      : QStringLiteral("Tovarine will keep watching from its own window and notify you"))
         + QStringLiteral("\nwhen Claude Code sessions need your attention.");
}

QString OnboardingViewModel::doneHint() const
{
    return m_hasTray ? QStringLiteral("Click the tray icon to get started.")
                     : QStringLiteral("Your sessions are in the Tovarine window.");
}

void OnboardingViewModel::prepareDisplayModeStep()
{
    // An unset hasNotchDisplay counts as no notch. With a notch, a choice still at menuBar moves
    // to notch, and any other choice is kept.
    m_hasNotch = m_environment.hasNotchDisplay && m_environment.hasNotchDisplay();
    if (m_hasNotch && m_selectedDisplayMode == QLatin1String("menuBar"))
        m_selectedDisplayMode = QStringLiteral("notch");
    Q_EMIT displayModeChanged();
}

void OnboardingViewModel::chooseDisplayMode(const QString& mode)
{
    const QVariantList choices = displayModeChoices();
    // Only modes in the current list are accepted. Example: "notch" is refused when there is no
    // notch display.
    const bool offered = std::any_of(choices.begin(), choices.end(), [&mode](const QVariant& choice) {
        return choice.toMap().value(QStringLiteral("mode")).toString() == mode;
    });
    if (!offered)
        return;
    m_selectedDisplayMode = mode;
    Q_EMIT displayModeChanged();
    // The choice is written to the settings at once.
    selectDisplayMode();
}

void OnboardingViewModel::selectDisplayMode()
{
    m_settings.setDisplayMode(m_selectedDisplayMode);
}

void OnboardingViewModel::askCapabilities()
{
    const QPointer<OnboardingViewModel> guard(this);
    // ask is called only within this function, so capturing the guard by reference is enough here;
    // the answer callback captures it by value.
    const auto ask = [&guard](const std::function<void(OnboardingEnvironment::Answer)>& question,
                              std::optional<bool> OnboardingViewModel::*field) {
        if (!question)
            return;
        // A question may answer from any thread, so the answer reaches the model only through
        // onMainThread.
        question([guard, field](bool authorised) {
            onMainThread(guard, [field, authorised](OnboardingViewModel& self) {
                self.*field = authorised;
                Q_EMIT self.capabilitiesChanged();
            });
        });
    };
    ask(m_environment.askNotificationsAuthorised, &OnboardingViewModel::m_notificationsAuthorised);
    ask(m_environment.askDictationAuthorised, &OnboardingViewModel::m_dictationAuthorised);
}

bool OnboardingViewModel::waitForBackgroundWork(int milliseconds)
{
    // Waits on the shared pool, so it covers the work of every setup window; false means the time
    // ran out.
    return setupPool().waitForDone(milliseconds);
}

QVariantList OnboardingViewModel::capabilityCards() const
{
    const auto noteIfRefused = [](std::optional<bool> authorised, const QString& note) {
        // Only an explicit refusal adds a note; no answer yet, or a grant, adds none.
        return authorised == std::optional<bool>(false) ? note : QString();
    };
    return {
        card(QStringLiteral("hand.thumbsup.fill"), QStringLiteral("orange"), QStringLiteral("Allow / Deny"),
             m_hasTray ? QStringLiteral("Handle permissions from the tray")
                       : QStringLiteral("Handle permissions from the Tovarine window")),
        card(QStringLiteral("bell.badge.fill"), QStringLiteral("blue"), QStringLiteral("Notifications"),
             QStringLiteral("Know when sessions need attention"),
             noteIfRefused(m_notificationsAuthorised,
                           QStringLiteral("No desktop notification service with buttons is running."))),
        card(QStringLiteral("magnifyingglass"), QStringLiteral("purple"), QStringLiteral("Session Search"),
             QStringLiteral("Find and resume any past session")),
        card(QStringLiteral("speaker.wave.2.fill"), QStringLiteral("green"), QStringLiteral("Sound Alerts"),
             QStringLiteral("Distinct sounds per event type")),
        card(QStringLiteral("mic.fill"), QStringLiteral("pink"), QStringLiteral("Voice Dictation"),
             QStringLiteral("Respond to prompts hands-free"),
             noteIfRefused(m_dictationAuthorised,
                           QStringLiteral("Dictation needs a microphone and the pocketsphinx English model."))),
        card(QStringLiteral("rectangle.stack.fill"), QStringLiteral("cyan"), QStringLiteral("Multi-Session"),
             QStringLiteral("Monitor all agents at a glance")),
    };
}

QString OnboardingViewModel::capabilitySummary() const
{
    QStringList sentences;
    for (const QVariant& card : capabilityCards()) {
        const QVariantMap fields = card.toMap();
        const QString note = fields.value(QStringLiteral("note")).toString();
        // Example: "Notifications: Know when sessions need attention." or, after a refusal,
        // "Notifications: " followed by the note.
        sentences.append(fields.value(QStringLiteral("title")).toString() + QStringLiteral(": ")
                         + (note.isEmpty() ? fields.value(QStringLiteral("subtitle")).toString() + u'.' : note));
    }
    return sentences.join(u' ');
}

QVariantList OnboardingViewModel::dependencyRows() const
{
    const auto row = [](const QString& name, const QString& symbol, const QString& title, const QString& hint) {
        return QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("symbol"), symbol},
                           {QStringLiteral("title"), title}, {QStringLiteral("hint"), hint}};
    };
    // The names are claudeName and pythonName, which dependencyStatus uses to pick a row's status.
    return {
        row(claudeName, QStringLiteral("terminal"), QStringLiteral("Claude Code CLI"),
            QStringLiteral("npm install -g @anthropic-ai/claude-code")),
        row(pythonName, QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("Python 3"),
            QStringLiteral("sudo apt install python3")),
    };
}

QVariantList OnboardingViewModel::soundRows() const
{
    const auto row = [](SoundEvent event, const QString& symbol, const QString& color, const QString& title) {
        // The event key is the event's raw text, the same key the selection maps use.
        return QVariantMap{{QStringLiteral("event"), rawValue(event)}, {QStringLiteral("symbol"), symbol},
                           {QStringLiteral("color"), color}, {QStringLiteral("title"), title}};
    };
    return {
        row(SoundEvent::permissionPrompt, QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("orange"),
            QStringLiteral("Permission Prompt")),
        row(SoundEvent::taskComplete, QStringLiteral("checkmark.circle.fill"), QStringLiteral("green"),
            QStringLiteral("Task Complete")),
        // Orange, as a question is everywhere else.
        row(SoundEvent::question, QStringLiteral("questionmark.circle.fill"), QStringLiteral("orange"),
            QStringLiteral("Question")),
    };
}
