/*
 * Drives OnboardingViewModel without any window, against a temporary home built by
 * OnboardingFixture, with a real hook installer and a real executable finder. init builds a new
 * fixture for each test and keeps borrowed pointers to its defaults, settings and recording
 * player, and cleanup waits for the model's background checks and installs so that none ends
 * inside the next test. flow replays a table of action words through perform and reads the
 * statuses back through describe. The other tests cover the sound, display mode, wording,
 * capability, dependency heading, destroyed model and named pipe cases.
 */
#include "onboardingfixture.h"
#include "attention/soundservice.h"
#include "fiforescue.h"
#include "views/common/soundchoices.h"
#include "views/setup/onboardingviewmodel.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

#include <sys/stat.h>

// The wizard against a real hook installer and a real executable finder in a temporary home.
class TestOnboardingViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row, so each starts with a fresh temporary
    // home and empty defaults.
    void init();
    // Runs after every test function, even a failed one, so that leftover background work cannot
    // write into the next test's fixture.
    void cleanup();
    void flow_data();
    void flow();
    void lastPageCompletes();
    void soundSelections_data();
    void soundSelections();
    void soundChoicesAreStoredAtOnce();
    void displayMode_data();
    void displayMode();
    void wordsFitTheDesktop_data();
    void wordsFitTheDesktop();
    void capabilitiesReflectTheDesktop();
    void dependencyHeadingSaysTheOutcome_data();
    void dependencyHeadingSaysTheOutcome();
    void closedWindowDropsOutcomes();
    void namedPipeSettingsHoldNothingUp();

private:
    // These three forward to the current fixture and are valid only after init has run.
    QString path(const QString& text) const { return m_fixture->path(text); }
    HookInstaller installer() const { return m_fixture->installer(); }
    OnboardingEnvironment environment() const { return m_fixture->environment(); }
    // A status as the table writes it: "unchecked", "checking", "notFound", "found:<what>", where <what>
    // is "hook" (the installed script) or a program name.
    QString describe(const DependencyStatus& status) const;
    // Runs one action word from the flow table; the word list is documented at flow_data's rows.
    void perform(OnboardingViewModel& model, const QString& action);
    // Uses advance rather than primaryAction, so it passes the dependency page without waiting for
    // the checks and the hook page without installing anything.
    void enterStep(OnboardingViewModel& model, OnboardingStep step);

    // Owns the fixture; init replaces it, which destroys the previous one and the objects that the
    // three pointers below borrow.
    std::unique_ptr<OnboardingFixture> m_fixture;
    Defaults* m_defaults = nullptr;
    Settings* m_settings = nullptr;
    RecordingSoundPlayer* m_player = nullptr;
};

void TestOnboardingViewModel::init()
{
    m_fixture = std::make_unique<OnboardingFixture>();
    QVERIFY(m_fixture->isValid());
    m_defaults = &m_fixture->defaults();
    m_settings = &m_fixture->settings();
    m_player = &m_fixture->player;
}

void TestOnboardingViewModel::cleanup()
{
    QVERIFY(OnboardingViewModel::waitForBackgroundWork(30000));
    QCoreApplication::processEvents();
}

// Turns a status into the short words the flow table compares, so a row need not know the
// fixture's temporary paths.
QString TestOnboardingViewModel::describe(const DependencyStatus& status) const
{
    // Any kind other than found is returned by its own name, such as "checking" or "notFound".
    if (status.kind != DependencyStatus::Kind::found)
        return status.kindName();
    // The installed hook script is reported as "found:hook" whatever the temporary path is.
    if (status.path == installer().hookScriptPath())
        return QStringLiteral("found:hook");
    // A program in the fixture's bin folder is reported by file name, for example $R/bin/python3
    // gives "found:python3".
    if (status.path.startsWith(path(QStringLiteral("$R/bin/"))))
        return QStringLiteral("found:") + QFileInfo(status.path).fileName();
    // A program found anywhere else gets its whole path, which no row expects, so the failure
    // message shows where it was found.
    return QStringLiteral("found at ") + status.path;
}

void TestOnboardingViewModel::perform(OnboardingViewModel& model, const QString& action)
{
    // Everything after the first colon, for example "recheck:claude" gives "claude" and
    // "have:python3" gives "python3"; words without a colon give an empty argument that is not
    // used.
    const QString argument = action.section(QLatin1Char(':'), 1);
    // "primary" and "back" press the footer buttons, "install" presses the hook page's own button,
    // and "recheck:<program>" starts one check again. "have:<program>" puts that program into the
    // fixture. "hookInstalled" installs the hook directly before the wizard looks, "removeHook"
    // deletes the script, "brokenSettings" writes unfinished JSON and "fixSettings" deletes the
    // settings file. Any other word fails the row.
    if (action == QLatin1String("primary"))
        model.primaryAction();
    else if (action == QLatin1String("back"))
        model.back();
    else if (action == QLatin1String("install"))
        model.installHook();
    else if (action.startsWith(QLatin1String("recheck:")))
        model.startCheck(argument);
    else if (action == QLatin1String("wait")) {
        // Without this the statuses would stay "checking", because outcomes reach the model only
        // through the event loop once the background work ends.
        QVERIFY(OnboardingViewModel::waitForBackgroundWork(30000));
        QCoreApplication::processEvents();
    } else if (action.startsWith(QLatin1String("have:")))
        QVERIFY(m_fixture->have(argument));
    else if (action == QLatin1String("hookInstalled"))
        QCOMPARE(installer().install(49152), QStringLiteral("Hook installed. Restart Claude Code sessions to activate."));
    else if (action == QLatin1String("removeHook"))
        QVERIFY(QFile::remove(installer().hookScriptPath()));
    else if (action == QLatin1String("brokenSettings"))
        QVERIFY(OnboardingFixture::write(installer().settingsPath(), "{ \"hooks\": "));
    else if (action == QLatin1String("fixSettings"))
        QVERIFY(QFile::remove(installer().settingsPath()));
    else
        QFAIL(qPrintable("unknown action " + action));
}

void TestOnboardingViewModel::enterStep(OnboardingViewModel& model, OnboardingStep step)
{
    while (model.currentStep() != step)
        model.advance();
}

// Each row runs its actions on a new wizard and then looks at what the footer and the statuses show.
void TestOnboardingViewModel::flow_data()
{
    // Runs first; the remaining columns describe the state after the last action.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<OnboardingStep>("step");
    // These three columns hold statuses in describe's words.
    QTest::addColumn<QString>("claude");
    QTest::addColumn<QString>("python");
    QTest::addColumn<QString>("hook");
    QTest::addColumn<QString>("message");   // empty: none; ending in "*": starts so
    QTest::addColumn<QString>("title");
    // This column tells whether the primary button can be pressed.
    QTest::addColumn<bool>("canProceed");
    QTest::addColumn<bool>("showsBack");

    using S = OnboardingStep;
    const QString un = QStringLiteral("unchecked");
    const QString checking = QStringLiteral("checking");
    const QString missing = QStringLiteral("notFound");
    const QString claude = QStringLiteral("found:claude");
    const QString python = QStringLiteral("found:python3");
    const QString hook = QStringLiteral("found:hook");
    // Puts both programs in the fixture's bin before the rows' first check runs.
    const QStringList both{"have:claude", "have:python3"};
    const QString installed = QStringLiteral("Hook installed. Restart Claude Code sessions to activate.");

    QTest::newRow("opens on the welcome page")
        << QStringList() << S::welcome << un << un << un << "" << "Get Started" << true << false;
    QTest::newRow("back on the first page stays")
        << QStringList{"back"} << S::welcome << un << un << un << "" << "Get Started" << true << false;
    QTest::newRow("capabilities start no check")
        << QStringList{"primary"} << S::capabilities << un << un << un << "" << "Continue" << true << true;
    QTest::newRow("back from capabilities")
        << QStringList{"primary", "back"} << S::welcome << un << un << un << "" << "Get Started" << true << false;
    // Entering the page starts both checks at once, and the primary button cannot be pressed while
    // either runs.
    QTest::newRow("entering the checks starts both at once")
        << QStringList{"primary", "primary"} << S::checkDependencies << checking << checking << un << ""
        << "Continue" << false << true;
    // A third primary press while checking is ignored: the step stays put.
    QTest::newRow("the primary button waits for the checks")
        << QStringList{"primary", "primary", "primary"} << S::checkDependencies << checking << checking << un << ""
        << "Continue" << false << true;
    QTest::newRow("both found") << both + QStringList{"primary", "primary", "wait"} << S::checkDependencies << claude
                                << python << un << "" << "Continue" << true << true;
    QTest::newRow("one missing: continue anyway")
        << QStringList{"have:python3", "primary", "primary", "wait"} << S::checkDependencies << missing << python
        << un << "" << "Continue Anyway" << true << true;
    QTest::newRow("re-check runs again")
        << QStringList{"have:python3", "primary", "primary", "wait", "have:claude", "recheck:claude"}
        << S::checkDependencies << checking << python << un << "" << "Continue" << false << true;
    QTest::newRow("re-check finds what was installed meanwhile")
        << QStringList{"have:python3", "primary", "primary", "wait", "have:claude", "recheck:claude", "wait"}
        << S::checkDependencies << claude << python << un << "" << "Continue" << true << true;
    // Leaving the page does not cancel the checks, and capabilities can still be left with
    // Continue while they run.
    QTest::newRow("back during the checks keeps them running")
        << both + QStringList{"primary", "primary", "back"} << S::capabilities << checking << checking << un << ""
        << "Continue" << true << true;
    // Coming back starts a second pair beside the first; after the wait both programs show as
    // found.
    QTest::newRow("forward again starts a second pair; all end")
        << both + QStringList{"primary", "primary", "back", "primary", "wait"} << S::checkDependencies << claude
        << python << un << "" << "Continue" << true << true;
    // After the checks fail, "Continue Anyway" moves on. The hook reads unchecked right after
    // entering its page, before any wait.
    QTest::newRow("skipping missing programs")
        << QStringList{"primary", "primary", "wait", "primary"} << S::installHook << missing << missing << un << ""
        << "Install Hook" << true << true;
    // With the hook already installed, entering the page and waiting finds it and gives the
    // "already installed" message.
    QTest::newRow("hook already in place")
        << QStringList{"hookInstalled", "primary", "primary", "wait", "primary", "wait"} << S::installHook << missing
        << missing << hook << "Hook is already installed." << "Continue" << true << true;
    // On the hook page the primary button installs rather than advancing: "Installing…", a
    // checking status and no proceeding until it ends.
    QTest::newRow("the primary button installs and stays")
        << QStringList{"primary", "primary", "wait", "primary", "primary"} << S::installHook << missing << missing
        << checking << "" << "Installing…" << false << true;
    QTest::newRow("the page's button installs")
        << QStringList{"primary", "primary", "wait", "primary", "install"} << S::installHook << missing << missing
        << checking << "" << "Installing…" << false << true;
    // After the wait the installer's own sentence becomes the message.
    QTest::newRow("installed")
        << QStringList{"primary", "primary", "wait", "primary", "primary", "wait"} << S::installHook << missing
        << missing << hook << installed << "Continue" << true << true;
    // The message only starts with "Install failed: ", because the rest names the JSON reader's
    // position; flow also checks that the file is untouched.
    QTest::newRow("installation fails on settings that are not JSON")
        << QStringList{"brokenSettings", "primary", "primary", "wait", "primary", "primary", "wait"}
        << S::installHook << missing << missing << missing << "Install failed: *" << "Continue Anyway" << true << true;
    // A failed installation does not block the wizard, and its message is kept after leaving the
    // page.
    QTest::newRow("continue anyway after a failed installation")
        << QStringList{"brokenSettings", "primary", "primary", "wait", "primary", "primary", "wait", "primary"}
        << S::sounds << missing << missing << missing << "Install failed: *" << "Continue" << true << true;
    // Deleting the broken file lets the retry create new settings and succeed.
    QTest::newRow("retry after mending the settings")
        << QStringList{"brokenSettings", "primary", "primary", "wait", "primary", "primary", "wait", "fixSettings",
                       "install", "wait"}
        << S::installHook << missing << missing << hook << installed << "Continue" << true << true;
    // The script is deleted after leaving the page, yet going back still shows found with the old
    // message, so returning does not check the hook again.
    QTest::newRow("back from sounds reads the hook no more")
        << QStringList{"hookInstalled", "primary", "primary", "wait", "primary", "wait", "primary", "removeHook", "back"}
        << S::installHook << missing << missing << hook << "Hook is already installed." << "Continue" << true << true;
    // Going back to the dependency page shows the earlier outcome without checking again.
    QTest::newRow("back from the hook keeps the checks' outcome")
        << QStringList{"have:claude", "primary", "primary", "wait", "primary", "back"} << S::checkDependencies
        << claude << missing << un << "" << "Continue Anyway" << true << true;
    // The last page has no Back button and has its own primary title.
    QTest::newRow("all the way")
        << QStringList{"hookInstalled", "primary", "primary", "wait", "primary", "wait", "primary", "primary", "primary"}
        << S::done << missing << missing << hook << "Hook is already installed." << "Start Using Tovarine" << true
        << false;
}

void TestOnboardingViewModel::flow()
{
    QFETCH(QStringList, actions);
    QFETCH(OnboardingStep, step);
    QFETCH(QString, claude);
    QFETCH(QString, python);
    QFETCH(QString, hook);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(bool, canProceed);
    QFETCH(bool, showsBack);

    // A new model for each row on the per-test fixture, so rows share nothing.
    OnboardingViewModel model(*m_settings, *m_player, environment());
    for (const QString& action : actions) {
        perform(model, action);
        // A failing QVERIFY or QFAIL inside perform returns only from perform, so the row must
        // stop here.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(model.currentStep(), step);
    QCOMPARE(describe(model.claudeCodeStatus()), claude);
    QCOMPARE(describe(model.pythonStatus()), python);
    QCOMPARE(describe(model.hookInstallStatus()), hook);
    // A trailing "*" asks for a prefix match: "Install failed: *" gives "Install failed: " after
    // chopped(1); the failure shows the actual message, or "(none)".
    if (message.endsWith(QLatin1Char('*')))
        QVERIFY2(model.hookMessage().value_or(QString()).startsWith(message.chopped(1)),
                 qPrintable(model.hookMessage().value_or(QStringLiteral("(none)"))));
    else
        QCOMPARE(model.hookMessage(), message.isEmpty() ? std::nullopt : std::optional<QString>(message));
    QCOMPARE(model.primaryButtonTitle(), title);
    QCOMPARE(model.canProceed(), canProceed);
    QCOMPARE(model.showsBack(), showsBack);
    // The claude setup found is the one launches run.
    const DependencyStatus found = model.claudeCodeStatus();
    // The claude path setting is present exactly when claude was found, and it holds the found
    // path; otherwise it is absent.
    QCOMPARE(m_defaults->stringValue(Settings::claudePathKey),
             found.kind == DependencyStatus::Kind::found ? std::optional(found.path) : std::nullopt);
    // With the hook in place the page says once to restart the sessions: the installer's message may say it.
    if (model.hookInstallStatus().kind == DependencyStatus::Kind::found) {
        // Rebuilds the page's wording as the view shows it: "Restart" must appear once, in the
        // installer's sentence or in the hint, never in both or neither.
        const QString page = model.hookStatusText()
            + (model.showsRestartHint() ? QStringLiteral(" Restart any running Claude Code sessions to activate.") : QString());
        QCOMPARE(page.count(QStringLiteral("Restart"), Qt::CaseInsensitive), 1);
    }
    // A failed installation leaves broken settings byte for byte as they were written.
    if (actions.contains(QStringLiteral("brokenSettings")) && !actions.contains(QStringLiteral("fixSettings"))) {
        QFile settings(installer().settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), QByteArray("{ \"hooks\": "));
    }
}

void TestOnboardingViewModel::lastPageCompletes()
{
    OnboardingViewModel model(*m_settings, *m_player, environment());
    QSignalSpy completed(&model, &OnboardingViewModel::completed);
    enterStep(model, OnboardingStep::done);
    QCOMPARE(completed.size(), 0);
    // advance on the last page neither moves nor completes; only the primary action does.
    model.advance();
    QCOMPARE(model.currentStep(), OnboardingStep::done);
    // Completion is one signal and the step stays done, which leaves closing the window to the
    // host.
    model.primaryAction();
    QCOMPARE(completed.size(), 1);
    QCOMPARE(model.currentStep(), OnboardingStep::done);
    // The wizard stores nothing itself; its host does.
    QVERIFY(!m_defaults->contains(Settings::hasCompletedOnboardingKey));
}

void TestOnboardingViewModel::soundSelections_data()
{
    // The settings stored before the model is built, under keys "sound_<event>".
    QTest::addColumn<QVariantMap>("stored");
    // The selections and titles keyed by event name.
    QTest::addColumn<QVariantMap>("selections");
    QTest::addColumn<QVariantMap>("titles");

    // With nothing stored each event gets its "system:" default.
    QTest::newRow("nothing stored: the defaults")
        << QVariantMap()
        << QVariantMap{{"permissionPrompt", "system:Blow"}, {"taskComplete", "system:Glass"}, {"question", "system:Purr"}}
        << QVariantMap{{"permissionPrompt", "Warning"}, {"taskComplete", "Complete"}, {"question", "Question"}};
    // A file path is titled by its file name, "system:complete" by its sound's name, and "none" as
    // None.
    QTest::newRow("stored choices")
        << QVariantMap{{"sound_permissionPrompt", "/home/me/sounds/ding dong.wav"},
                       {"sound_taskComplete", "system:complete"}, {"sound_question", "none"}}
        << QVariantMap{{"permissionPrompt", "/home/me/sounds/ding dong.wav"}, {"taskComplete", "system:complete"},
                       {"question", "none"}}
        << QVariantMap{{"permissionPrompt", "ding dong.wav"}, {"taskComplete", "Complete"}, {"question", "None"}};
    // Values that are not strings are treated as absent, so the defaults are used.
    QTest::newRow("a stored value that is not a text")
        << QVariantMap{{"sound_taskComplete", true}, {"sound_question", 3}}
        << QVariantMap{{"permissionPrompt", "system:Blow"}, {"taskComplete", "system:Glass"}, {"question", "system:Purr"}}
        << QVariantMap{{"permissionPrompt", "Warning"}, {"taskComplete", "Complete"}, {"question", "Question"}};
}

void TestOnboardingViewModel::soundSelections()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QVariantMap, selections);
    QFETCH(QVariantMap, titles);
    // Stored before the model exists, so only reaching the page can pick them up.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        m_defaults->setValue(it.key(), it.value());

    OnboardingViewModel model(*m_settings, *m_player, environment());
    QSignalSpy changed(&model, &OnboardingViewModel::soundSelectionsChanged);
    enterStep(model, OnboardingStep::sounds);
    // Reaching the sounds page emits the change signal exactly three times.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(model.soundSelectionMap(), selections);
    QCOMPARE(model.soundSelectionTitles(), titles);
}

void TestOnboardingViewModel::soundChoicesAreStoredAtOnce()
{
    OnboardingViewModel model(*m_settings, *m_player, environment());
    enterStep(model, OnboardingStep::sounds);
    const QString folder = SoundService::systemSoundsFolder();

    // Before any choice the preview plays the default, through the sound theme.
    model.previewSound(QStringLiteral("permissionPrompt"));
    // With nothing chosen, the permission prompt's default plays the theme's dialog-warning.oga
    // from the system sounds folder.
    QCOMPARE(m_player->played, QStringList{folder + QStringLiteral("/dialog-warning.oga")});

    // A choice is written to the settings at once, with no later save step.
    model.chooseSound(QStringLiteral("taskComplete"), QStringLiteral("system:bell"));
    QCOMPARE(m_defaults->stringValue(QStringLiteral("sound_taskComplete")), QStringLiteral("system:bell"));
    QCOMPARE(model.soundSelectionMap().value(QStringLiteral("taskComplete")), QVariant("system:bell"));
    model.previewSound(QStringLiteral("taskComplete"));
    // "system:bell" resolves to bell.oga in the same folder.
    QCOMPARE(m_player->played.last(), folder + QStringLiteral("/bell.oga"));

    model.chooseSound(QStringLiteral("question"), QStringLiteral("none"));
    QCOMPARE(m_defaults->stringValue(QStringLiteral("sound_question")), QStringLiteral("none"));
    m_player->played.clear();
    model.previewSound(QStringLiteral("question"));
    // "none" plays nothing at all.
    QCOMPARE(m_player->played, QStringList());

    // An event name the model does not know is not stored.
    model.chooseSound(QStringLiteral("bogus"), QStringLiteral("none"));
    QVERIFY(!m_defaults->contains(QStringLiteral("sound_bogus")));

    // Back and forward again reloads every selection from the settings.
    m_defaults->setValue(QStringLiteral("sound_taskComplete"), QStringLiteral("system:message"));
    // The settings change above is not picked up while the page stays open or is left.
    model.back();
    QCOMPARE(model.soundSelectionMap().value(QStringLiteral("taskComplete")), QVariant("system:bell"));
    // Entering the page again reloads every selection from the settings.
    model.advance();
    QCOMPARE(model.soundSelectionMap().value(QStringLiteral("taskComplete")), QVariant("system:message"));

    // The page offers the settings window's list of the desktop's sounds, where every event's default
    // stands as the sound it plays, so a picker shows it chosen; a pick by place stores its sound.
    const QVariantList offered = model.soundEntries();
    // The page offers the same entries that SoundChoices builds from the desktop's sounds.
    QCOMPARE(offered, SoundChoices::systemSoundEntries(SoundService::systemSounds()));
    QStringList texts;
    for (const QVariant& entry : offered)
        texts.append(entry.toMap().value(QStringLiteral("text")).toString());
    // Index 0 is None, index 1 is a divider with empty text, and the desktop's sounds start at
    // index 2.
    QCOMPARE(texts.mid(0, 3), QStringList({"None", "", "Alarm Clock"}));
    QVERIFY(texts.contains(QStringLiteral("Bell")));
    QVERIFY(!texts.contains(QStringLiteral("Blow")));
    // With the stored choices removed, re-entering returns those events to their defaults.
    m_defaults->remove(QStringLiteral("sound_taskComplete"));
    m_defaults->remove(QStringLiteral("sound_question"));
    model.back();
    model.advance();
    const QVariantMap indexes = model.soundSelectionIndexes();
    const QStringList defaultTitles{"Warning", "Complete", "Question"};
    for (SoundEvent event : allSoundEvents()) {
        const int index = indexes.value(rawValue(event)).toInt();
        // Each default points at a real sound past None and the divider, and that entry's text is
        // the default's title.
        QVERIFY2(index > 1, qPrintable(rawValue(event)));
        QCOMPARE(texts.at(index), defaultTitles.at(int(allSoundEvents().indexOf(event))));
    }
    // A pick by index stores the sound at that place in the list.
    model.chooseSoundAt(QStringLiteral("question"), int(texts.indexOf(QStringLiteral("Bell"))));
    QCOMPARE(m_defaults->stringValue(QStringLiteral("sound_question")), QStringLiteral("system:bell"));
    // Picking the divider is ignored: the earlier choice stays stored.
    model.chooseSoundAt(QStringLiteral("question"), 1);   // the divider
    QCOMPARE(m_defaults->stringValue(QStringLiteral("sound_question")), QStringLiteral("system:bell"));
}

void TestOnboardingViewModel::displayMode_data()
{
    // Whether a display reports a camera housing.
    QTest::addColumn<bool>("notch");
    QTest::addColumn<QVariant>("stored");   // invalid: absent
    // The mode marked on entering the page.
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("offered");

    const QStringList withoutNotch{"menuBar", "both"};
    const QStringList withNotch{"menuBar", "notch", "both"};
    // Without a housing, menuBar is marked even when "both" is stored.
    QTest::newRow("no housing, nothing stored") << false << QVariant() << "menuBar" << withoutNotch;
    QTest::newRow("no housing: the stored mode is not read") << false << QVariant("both") << "menuBar" << withoutNotch;
    // With a housing, notch is marked even when menuBar is stored.
    QTest::newRow("housing: notch preselected") << true << QVariant() << "notch" << withNotch;
    QTest::newRow("housing, menu bar stored") << true << QVariant("menuBar") << "notch" << withNotch;
}

void TestOnboardingViewModel::displayMode()
{
    QFETCH(bool, notch);
    QFETCH(QVariant, stored);
    QFETCH(QString, selected);
    QFETCH(QStringList, offered);
    if (stored.isValid())
        m_defaults->setValue(Settings::displayModeKey, stored);
    // Reads the stored mode freshly each time, as an optional that is empty when nothing is
    // stored.
    const auto storedMode = [this] { return m_defaults->stringValue(Settings::displayModeKey); };
    // Taken before the model exists, to prove that building the model and entering the page store
    // nothing.
    const std::optional<QString> before = storedMode();

    OnboardingEnvironment environment = this->environment();
    // Replaces the display probe so each row can choose whether a housing exists.
    environment.hasNotchDisplay = [notch] { return notch; };
    OnboardingViewModel model(*m_settings, *m_player, environment);
    const auto offeredModes = [&model] {
        QStringList modes;
        for (const QVariant& choice : model.displayModeChoices())
            modes.append(choice.toMap().value(QStringLiteral("mode")).toString());
        return modes;
    };
    enterStep(model, OnboardingStep::displayMode);
    QCOMPARE(model.hasNotch(), notch);
    QCOMPARE(model.selectedDisplayMode(), selected);
    QCOMPARE(offeredModes(), offered);
    QCOMPARE(storedMode(), before);

    // A mode the page does not offer is not taken.
    model.chooseDisplayMode(QStringLiteral("sideways"));
    if (!notch)
        model.chooseDisplayMode(QStringLiteral("notch"));
    QCOMPARE(model.selectedDisplayMode(), selected);
    QCOMPARE(storedMode(), before);

    // An offered mode is marked and stored at once.
    model.chooseDisplayMode(QStringLiteral("both"));
    QCOMPARE(model.selectedDisplayMode(), QStringLiteral("both"));
    QCOMPARE(storedMode(), QStringLiteral("both"));
    model.chooseDisplayMode(QStringLiteral("menuBar"));
    QCOMPARE(storedMode(), QStringLiteral("menuBar"));

    // Back and forward again looks at the displays again; with a housing the notch is marked again while
    // the setting keeps the menu bar.
    model.back();
    model.advance();
    QCOMPARE(model.selectedDisplayMode(), selected);
    QCOMPARE(storedMode(), QStringLiteral("menuBar"));
}

// The pages say where the sessions are on this desktop: the tray, or the "Tovarine" window where there is
// none. Nothing speaks of a menu bar, and of the notch only where a display has one; the stored modes stay.
void TestOnboardingViewModel::wordsFitTheDesktop_data()
{
    // Whether a system tray is present.
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("notch");
    QTest::addColumn<QStringList>("titles");
    // The words that name where the sessions are shown.
    QTest::addColumn<QString>("place");

    QTest::newRow("tray") << true << false << QStringList{"Tray", "Both"} << "tray";
    QTest::newRow("no tray") << false << false << QStringList{"Window", "Both"} << "Tovarine window";
    QTest::newRow("tray and a notch") << true << true << QStringList{"Tray", "Notch", "Both"} << "tray";
}

void TestOnboardingViewModel::wordsFitTheDesktop()
{
    QFETCH(bool, tray);
    QFETCH(bool, notch);
    QFETCH(QStringList, titles);
    QFETCH(QString, place);

    OnboardingEnvironment environment = this->environment();
    environment.hasNotchDisplay = [notch] { return notch; };
    OnboardingViewModel model(*m_settings, *m_player, environment);
    QSignalSpy modes(&model, &OnboardingViewModel::displayModeChanged);
    QSignalSpy cards(&model, &OnboardingViewModel::capabilitiesChanged);
    // Setting false emits neither signal and setting true emits both, so the model starts without
    // a tray.
    model.setHasTray(tray);
    QCOMPARE(modes.isEmpty(), tray);   // a change only when there is one
    QCOMPARE(cards.isEmpty(), tray);
    enterStep(model, OnboardingStep::displayMode);

    QStringList shownTitles;
    // Every text the pages show: welcome, done text and done hint, then each mode's subtitle and
    // each card's subtitle.
    QStringList texts{model.welcomeText(), model.doneText(), model.doneHint()};
    for (const QVariant& choice : model.displayModeChoices()) {
        shownTitles.append(choice.toMap().value(QStringLiteral("title")).toString());
        texts.append(choice.toMap().value(QStringLiteral("subtitle")).toString());
    }
    for (const QVariant& card : model.capabilityCards())
        texts.append(card.toMap().value(QStringLiteral("subtitle")).toString());
    QCOMPARE(shownTitles, titles);
    for (const QString& text : texts) {
        // No text speaks of a menu bar, and a notch is mentioned only when the display has one.
        QVERIFY2(!text.contains(QStringLiteral("menu bar"), Qt::CaseInsensitive), qPrintable(text));
        QVERIFY2(notch || !text.contains(QStringLiteral("notch"), Qt::CaseInsensitive), qPrintable(text));
    }
    // The done hint, the first mode's subtitle and the first card's subtitle each name the place
    // from the row.
    for (const QString& text : {model.doneHint(), model.displayModeChoices().first().toMap().value("subtitle").toString(),
                                model.capabilityCards().first().toMap().value("subtitle").toString()})
        QVERIFY2(text.contains(place), qPrintable(text));

    // A tray that comes later changes the words; the stored mode stays what it was.
    model.chooseDisplayMode(QStringLiteral("menuBar"));
    model.setHasTray(true);
    QVERIFY(model.doneHint().contains(QStringLiteral("tray")));
    QCOMPARE(model.displayModeChoices().first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Tray"));
    QCOMPARE(m_defaults->stringValue(Settings::displayModeKey), QStringLiteral("menuBar"));
}

// The notification and dictation cards say when the desktop cannot offer them; answers may come from
// any thread, and none is asked for before the page is reached.
void TestOnboardingViewModel::capabilitiesReflectTheDesktop()
{
    // Collects the note of each of the six cards; an empty note means the card is shown as
    // available.
    const auto notes = [](const OnboardingViewModel& model) {
        QStringList notes;
        for (const QVariant& card : model.capabilityCards())
            notes.append(card.toMap().value(QStringLiteral("note")).toString());
        return notes;
    };
    int asked = 0;
    OnboardingEnvironment environment = this->environment();
    // The notifications answer arrives on another thread, so the model has to accept it there; the
    // QTRY below waits for that answer to arrive.
    environment.askNotificationsAuthorised = [&asked](OnboardingEnvironment::Answer answer) {
        ++asked;
        std::thread([answer] { answer(false); }).detach();
    };
    // Dictation answers at once, on the asking thread.
    environment.askDictationAuthorised = [&asked](OnboardingEnvironment::Answer answer) {
        ++asked;
        answer(true);
    };
    OnboardingViewModel model(*m_settings, *m_player, environment);
    // Building the model asks nothing.
    QCOMPARE(asked, 0);
    QCOMPARE(notes(model), QStringList(6, QString()));

    QSignalSpy changed(&model, &OnboardingViewModel::capabilitiesChanged);
    // Reaching the capabilities page asks each question once.
    model.advance();
    QCOMPARE(asked, 2);
    // One capabilitiesChanged signal for each answer.
    QTRY_COMPARE(changed.size(), 2);
    const QStringList shown = notes(model);
    QCOMPARE(model.capabilityCards().at(1).toMap().value(QStringLiteral("title")), QVariant("Notifications"));
    // Only the notifications card, at index 1, gets a note; the authorised dictation card stays
    // clear.
    QVERIFY(!shown.at(1).isEmpty());
    QCOMPARE(shown.count(QString()), 5);

    // Without a way to ask, nothing is marked.
    OnboardingViewModel unasked(*m_settings, *m_player, this->environment());
    unasked.advance();
    QCoreApplication::processEvents();
    QCOMPARE(notes(unasked), QStringList(6, QString()));
}

// A window closed while a check and an installation run: their outcomes are dropped, and the
// installation still completes.
void TestOnboardingViewModel::dependencyHeadingSaysTheOutcome_data()
{
    // The programs put into the fixture before the checks run.
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("summary");   // $C and $P: where claude and python3 were found

    // The heading names what is missing; the summary gives each found program's path and each
    // missing one's install sentence, in a fixed order.
    QTest::newRow("both found") << QStringList{"claude", "python3"} << "All Dependencies Found"
                                << "Claude Code CLI found at $C. Python 3 found at $P.";
    QTest::newRow("the CLI missing")
        << QStringList{"python3"} << "Claude Code CLI Not Found"
        << "Claude Code CLI not found. Install it with: npm install -g @anthropic-ai/claude-code. Python 3 found at $P.";
    QTest::newRow("Python missing") << QStringList{"claude"} << "Python 3 Not Found"
                                    << "Claude Code CLI found at $C. Python 3 not found. Install it with: sudo apt "
                                       "install python3.";
    QTest::newRow("both missing") << QStringList() << "Claude Code CLI and Python 3 Not Found"
                                  << "Claude Code CLI not found. Install it with: npm install -g "
                                     "@anthropic-ai/claude-code. Python 3 not found. Install it with: sudo apt "
                                     "install python3.";
}

// The dependency page's heading says "Checking Dependencies" only while a check runs, then what the checks
// found; its summary says it in sentences, with where each program is or how to install it.
void TestOnboardingViewModel::dependencyHeadingSaysTheOutcome()
{
    QFETCH(QStringList, found);
    QFETCH(QString, heading);
    QFETCH(QString, summary);
    for (const QString& program : found)
        QVERIFY(m_fixture->have(program));
    OnboardingViewModel model(*m_settings, *m_player, environment());
    QSignalSpy changed(&model, &OnboardingViewModel::dependencyOutcomeChanged);
    // The heading reads "Checking Dependencies" even before the page is reached and no check has
    // run.
    QCOMPARE(model.dependencyHeading(), QStringLiteral("Checking Dependencies"));
    enterStep(model, OnboardingStep::checkDependencies);
    QCOMPARE(model.dependencyHeading(), QStringLiteral("Checking Dependencies"));
    // The summary stays empty until the checks end.
    QCOMPARE(model.dependencySummary(), QString());
    QVERIFY(OnboardingViewModel::waitForBackgroundWork(30000));
    // The waits above let the background work end, but the outcome reaches the model only through
    // events, so QTRY is needed.
    QTRY_COMPARE(model.dependencyHeading(), heading);
    // The placeholders are filled with the paths the model itself reports.
    QCOMPARE(model.dependencySummary(), QString(summary)
                                            .replace(QStringLiteral("$C"), model.claudeCodePath())
                                            .replace(QStringLiteral("$P"), model.pythonPath()));
    // "At least" two, because each finished check may report a change.
    QVERIFY(changed.count() >= 2);

    // A re-check runs: checking again until it ends.
    model.startCheck(QStringLiteral("python3"));
    QCOMPARE(model.dependencyHeading(), QStringLiteral("Checking Dependencies"));
    QVERIFY(OnboardingViewModel::waitForBackgroundWork(30000));
    QTRY_COMPARE(model.dependencyHeading(), heading);
}

void TestOnboardingViewModel::closedWindowDropsOutcomes()
{
    OnboardingEnvironment environment = this->environment();
    // The delay keeps the installation running while the model is destroyed.
    environment.installDelay = std::chrono::milliseconds(100);
    auto model = std::make_unique<OnboardingViewModel>(*m_settings, *m_player, environment);
    enterStep(*model, OnboardingStep::installHook);
    model->installHook();
    // Destroys the model while its installation runs; the outcome must not be delivered to it.
    model.reset();
    // The processEvents call flushes whatever the finished work queued, which must not touch the
    // destroyed model.
    QVERIFY(OnboardingViewModel::waitForBackgroundWork(30000));
    QCoreApplication::processEvents();
    // The installation itself still finished on disk.
    QVERIFY(installer().isInstalled());
}

// Claude Code's settings as a named pipe that nobody writes: the hook page reads the hook's status and
// installs without waiting for a writer, and the message names the file and what it is.
void TestOnboardingViewModel::namedPipeSettingsHoldNothingUp()
{
    QString error;
    // Without the script in place, the hook check would not go on to read the settings.
    QVERIFY2(installer().installScript(&error), qPrintable(error)); // so that the check reads the settings
    const QString settings = installer().settingsPath();
    // Replaces the settings file with a named pipe that nobody writes; mkfifo returns 0 on
    // success.
    QCOMPARE(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    // The final check requires this FifoRescue's wasNeeded to be false.
    const FifoRescue rescue(settings);
    OnboardingViewModel model(*m_settings, *m_player, environment());
    enterStep(model, OnboardingStep::installHook);
    perform(model, QStringLiteral("wait"));
    // The check leaves the hook unchecked when the settings are a pipe.
    QCOMPARE(describe(model.hookInstallStatus()), QStringLiteral("unchecked"));
    model.installHook();
    perform(model, QStringLiteral("wait"));
    // The installation fails instead of blocking, and its message names the file and says what it
    // is.
    QCOMPARE(describe(model.hookInstallStatus()), QStringLiteral("notFound"));
    QCOMPARE(model.hookMessage(), "Install failed: ~/.claude/settings.json was not read (a named pipe, not a regular file).");
    QVERIFY2(!rescue.wasNeeded(), "the setup window waited for a writer of the named pipe");
}

// Creates the application object and runs each private slot in order, rows included.
QTEST_MAIN(TestOnboardingViewModel)
#include "tst_onboardingviewmodel.moc"
