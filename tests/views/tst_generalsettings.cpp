/*
 * Tests the General settings view model against real services that work in a fresh temporary
 * folder per test. It covers launch at login through an autostart entry, the notification
 * section's forms against a fake notification server on the session bus, the three event sound
 * rows over a small sound theme, and installing the hook script into a temporary home. init builds
 * Defaults, Settings and the notification and sound services anew for each test. It also clears
 * the recording sound player and the fake file picker, which are members kept across tests.
 * optionsFor and makeModel give every model the same folders, and store writes raw values so that
 * rows can hold values the typed setters would not write.
 */
#include "attention/fakenotificationserver.h"
#include "attention/recordingsoundplayer.h"
#include "fakefilepicker.h"
#include "fiforescue.h"

#include "attention/notificationservice.h"
#include "attention/soundservice.h"
#include "platform/defaults.h"
#include "platform/notifications_dbus.h"
#include "platform/settings.h"
#include "views/settings/generalsettingsviewmodel.h"
#include "views/settings/soundsettingrow.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace std::chrono_literals;
using Stored = QMap<QString, QVariant>;

namespace {

// The hook script shipped in the source tree. hookInstallation swaps in a missing file to test a
// failed install.
const QString tovScript = QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py");
// A path with a space and a percent sign, so the autostart entry must quote it and double the
// percent sign in its Exec line.
const QString executable = QStringLiteral("/opt/Tov Builds/100% tov");

// Creates an empty file, making its parent folders first. It is used for sound files and to put a
// file where a folder is needed.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Opening for writing creates the file. Nothing is written, and the file closes when it goes
    // out of scope.
    file.open(QIODevice::WriteOnly);
}

// Turns a row's entries into the texts the picker shows, with each divider written as an em dash,
// so rows can be compared as plain lists.
QStringList entryTexts(const SoundSettingRow& row)
{
    QStringList texts;
    for (const QVariant& entry : row.entries()) {
        const QVariantMap map = entry.toMap();
        texts.append(map.value("divider").toBool() ? QStringLiteral("—") : map.value("text").toString());
    }
    return texts;
}

} // namespace

// The General tab's rules against real services in temporary folders: the autostart entry, the hook in
// a temporary home, the desktop's notification service on the test bus, the settings in their own file.
class TestGeneralSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test, so every test starts with empty settings in a new folder and services
    // bound to them.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<Defaults>(m_dir->filePath("defaults.json"));
        m_settings = std::make_unique<Settings>(*m_defaults);
        // The notification center uses the session bus. The notification service is built on it
        // and on the defaults.
        m_center = std::make_unique<DBusNotificationCenter>();
        m_notifications = std::make_unique<NotificationService>(*m_center, *m_defaults);
        m_sounds = std::make_unique<SoundService>(*m_defaults, m_player);
        // The player and picker are members kept across tests, so what they recorded is cleared
        // here.
        m_player.played.clear();
        m_picker.answer.reset();
        m_picker.requests.clear();
        m_picker.answered = 0;
        // A small sound theme: each classic default has its sound, and the theme has one of its own.
        for (const char* name : {"dialog-warning.oga", "complete.oga", "window-question.oga", "bell.oga"})
            touch(m_dir->filePath(QStringLiteral("sounds/") + QLatin1String(name)));
    }

    // Deletes the notification service before the center it was built on. The other members are
    // replaced by the next init.
    void cleanup()
    {
        m_notifications.reset();
        m_center.reset();
    }

    // Each row gives the autostart entry present before the model is made and whether the
    // autostart folder can be created. It also gives the state read at the start, the value
    // switched to and the state expected afterwards.
    void launchAtLogin_data()
    {
        QTest::addColumn<QByteArray>("existing");   // the entry before the window opens; null: none
        QTest::addColumn<bool>("blocked");           // the config folder cannot hold an autostart folder
        QTest::addColumn<bool>("startsOn");
        QTest::addColumn<bool>("turnedTo");
        QTest::addColumn<bool>("endsOn");
        // The exact entry written for this executable, so a row can start from its own entry.
        const QByteArray ours = Autostart::entryText(executable).toUtf8();
        QTest::newRow("off, turned on") << QByteArray() << false << false << true << true;
        QTest::newRow("on, turned off") << ours << false << true << false << false;
        // An entry whose Exec names another program is not ours. The switch reads off, and turning
        // it on writes our entry.
        QTest::newRow("entry of another program reads off") << QByteArray("[Desktop Entry]\nExec=/usr/bin/other\n")
                                                            << false << false << true << true;
        // Our own entry with Hidden=true also reads off.
        QTest::newRow("hidden entry reads off") << (ours + "Hidden=true\n") << false << false << true << true;
        // A file named config stops the autostart folder from being made, so turning on fails.
        QTest::newRow("turning on fails: the switch goes back") << QByteArray() << true << false << true << false;
    }

    void launchAtLogin()
    {
        QFETCH(QByteArray, existing);
        QFETCH(bool, blocked);
        QFETCH(bool, startsOn);
        QFETCH(bool, turnedTo);
        QFETCH(bool, endsOn);
        const QString configHome = m_dir->filePath("config");
        // A file where the config folder would be makes creating config/autostart fail.
        if (blocked) {
            touch(configHome);
        } else if (!existing.isNull()) {
            QDir().mkpath(configHome + "/autostart");
            QFile entry(configHome + "/autostart/tov.desktop");
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write(existing);
        }
        // The options are kept so the same Autostart, reading the same folder, can be asked
        // afterwards whether it agrees with the model.
        GeneralSettingsOptions options = optionsFor(configHome);
        auto model = makeModel(options);
        QCOMPARE(model->launchAtLogin(), startsOn);

        QSignalSpy changed(model.get(), &GeneralSettingsViewModel::launchAtLoginChanged);
        model->updateLaunchAtLogin(turnedTo);
        QCOMPARE(model->launchAtLogin(), endsOn);
        QCOMPARE(changed.count(), 1);   // also after a failure, so the switch follows the state kept
        QCOMPARE(options.autostart.isEnabled(), endsOn);
        // The file must exist exactly when the switch ends on. The failing row leaves none.
        QCOMPARE(QFile::exists(configHome + "/autostart/tov.desktop"), endsOn);
        if (endsOn) {
            QFile entry(configHome + "/autostart/tov.desktop");
            QVERIFY(entry.open(QIODevice::ReadOnly));
            // The Exec line quotes the path and doubles its percent sign.
            QVERIFY(entry.readAll().contains("\nExec=\"/opt/Tov Builds/100%% tov\"\n"));
        }
    }

    // Rows give whether the fake server takes the bus name, the capabilities it reports, which
    // call starts the query and what is stored. They also give the form and switch visibility
    // expected once the answer arrives.
    void notificationForms_data()
    {
        QTest::addColumn<bool>("server");              // a notification service owns the name
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<bool>("request");             // "Request Permission" instead of the status query
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("switchesShown");
        // A service that lacks the actions capability leads to the unavailable form.
        const QStringList withActions{"actions", "body"};
        QTest::newRow("service with buttons") << true << withActions << false << Stored{}
                                              << int(GeneralSettingsViewModel::SwitchesForm) << true;
        QTest::newRow("notifications switched off: no per-event switches")
            << true << withActions << false << Stored{{"notifications_enabled", false}}
            << int(GeneralSettingsViewModel::SwitchesForm) << false;
        // A text stored where a boolean belongs leaves notifications on, so the per-event switches
        // show.
        QTest::newRow("switch holding a text counts as on")
            << true << withActions << false << Stored{{"notifications_enabled", "no"}}
            << int(GeneralSettingsViewModel::SwitchesForm) << true;
        QTest::newRow("service without buttons") << true << QStringList{"body"} << false << Stored{}
                                                 << int(GeneralSettingsViewModel::UnavailableForm) << false;
        QTest::newRow("no service") << false << QStringList() << false << Stored{}
                                    << int(GeneralSettingsViewModel::UnavailableForm) << false;
        QTest::newRow("permission granted") << true << withActions << true << Stored{}
                                            << int(GeneralSettingsViewModel::SwitchesForm) << true;
        // With no service, asking for permission gets no grant, so the form is unavailable.
        QTest::newRow("permission refused") << false << QStringList() << true << Stored{}
                                            << int(GeneralSettingsViewModel::UnavailableForm) << false;
    }

    void notificationForms()
    {
        QFETCH(bool, server);
        QFETCH(QStringList, capabilities);
        QFETCH(bool, request);
        QFETCH(Stored, stored);
        QFETCH(int, form);
        QFETCH(bool, switchesShown);
        // Skipped unless a session bus is connected, since both the fake server and the center
        // need one.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
        FakeNotificationServer fake(capabilities);
        // Without start the fake does not take the name, so no service answers.
        if (server)
            QVERIFY(fake.start());
        store(stored);
        auto model = makeModel(optionsFor(m_dir->filePath("config")));
        // Until the desktop answers, the section asks for permission.
        QCOMPARE(model->notificationForm(), GeneralSettingsViewModel::RequestForm);
        QVERIFY(!model->showsNotificationSwitches());

        // The spy starts after construction, so the count below checks that exactly one form
        // change follows the answer.
        QSignalSpy formChanged(model.get(), &GeneralSettingsViewModel::notificationFormChanged);
        // Either the permission request or showing the tab must start the status query.
        if (request)
            model->requestNotificationPermission();
        else
            model->tabShown();
        // QTRY_COMPARE runs the event loop until the answer arrives over the bus and sets the
        // form.
        QTRY_COMPARE(int(model->notificationForm()), form);
        QCOMPARE(formChanged.count(), 1);
        QCOMPARE(model->showsNotificationSwitches(), switchesShown);
        if (form == GeneralSettingsViewModel::UnavailableForm)
            QVERIFY(model->notificationServiceMissingText().contains("notification service is missing"));

        // Turning "Desktop Notifications" on shows the per-event switches with what they hold.
        if (form == GeneralSettingsViewModel::SwitchesForm) {
            QSignalSpy shown(model.get(), &GeneralSettingsViewModel::showsNotificationSwitchesChanged);
            // Flipping the stored switch through Settings must reach the model at once and send
            // one change signal. The rows cover both directions.
            m_settings->setNotificationsEnabled(!switchesShown);
            QCOMPARE(model->showsNotificationSwitches(), !switchesShown);
            QCOMPARE(shown.count(), 1);
        }
    }

    // Rows give what is stored, the value each of the three rows then holds, the entry text shown
    // as chosen and the title shown. They also give the full entry list of the question row.
    void soundRows_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QStringList>("selections");   // per event, in order
        QTest::addColumn<QStringList>("shown");        // the entry shown chosen per event; empty: none
        QTest::addColumn<QStringList>("titles");       // what the picker shows per event, chosen or not
        QTest::addColumn<QStringList>("questionEntries");
        // The desktop's own sounds by the words a user knows them by, in their order; the classic names
        // that settings hold are not listed a second time but stand where the sound they play does.
        const QStringList themeList{"None", "—", "Bell", "Complete", "Question", "Warning", "—"};
        // With nothing stored, the classic defaults Blow, Glass and Purr show as Warning, Complete
        // and Question.
        QTest::newRow("defaults: classic names show as the sounds they play")
            << Stored{} << QStringList{"system:Blow", "system:Glass", "system:Purr"}
            << QStringList{"Warning", "Complete", "Question"} << QStringList{"Warning", "Complete", "Question"}
            << themeList + QStringList{"Custom…"};
        // none selects the None entry, and system:Bottle shows Bell as chosen.
        QTest::newRow("none and a classic sound")
            << Stored{{"sound_permissionPrompt", "none"}, {"sound_question", "system:Bottle"}}
            << QStringList{"none", "system:Glass", "system:Bottle"} << QStringList{"None", "Complete", "Bell"}
            << QStringList{"None", "Complete", "Bell"} << themeList + QStringList{"Custom…"};
        QTest::newRow("a theme name")
            << Stored{{"sound_question", "system:bell"}} << QStringList{"system:Blow", "system:Glass", "system:bell"}
            << QStringList{"Warning", "Complete", "Bell"} << QStringList{"Warning", "Complete", "Bell"}
            << themeList + QStringList{"Custom…"};
        // A file outside the theme gets its own entry by file name, followed by a divider before
        // Custom….
        QTest::newRow("a file: listed before Custom")
            << Stored{{"sound_question", "/home/zoë/My Sounds/ding.wav"}}
            << QStringList{"system:Blow", "system:Glass", "/home/zoë/My Sounds/ding.wav"}
            << QStringList{"Warning", "Complete", "ding.wav"} << QStringList{"Warning", "Complete", "ding.wav"}
            << themeList + QStringList{"ding.wav", "—", "Custom…"};
        // A sound this theme lacks keeps its stored value and selects nothing, which is why shown
        // is empty. It still gets a title for the picker.
        QTest::newRow("a sound not in this theme: named, nothing chosen, value kept")
            << Stored{{"sound_taskComplete", "system:Sosumi"}}
            << QStringList{"system:Blow", "system:Sosumi", "system:Purr"} << QStringList{"Warning", "", "Question"}
            << QStringList{"Warning", "Information", "Question"} << themeList + QStringList{"Custom…"};
        // A stored number is not text, so the row behaves as if nothing were stored.
        QTest::newRow("a setting that is no text counts as absent")
            << Stored{{"sound_question", 3}} << QStringList{"system:Blow", "system:Glass", "system:Purr"}
            << QStringList{"Warning", "Complete", "Question"} << QStringList{"Warning", "Complete", "Question"}
            << themeList + QStringList{"Custom…"};
    }

    void soundRows()
    {
        QFETCH(Stored, stored);
        QFETCH(QStringList, selections);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, questionEntries);
        store(stored);
        auto model = makeModel(optionsFor(m_dir->filePath("config")));
        model->loadSoundSettings();
        const QList<SoundSettingRow*> rows = model->soundRows();
        // One row per event, in the order of the labels and symbols below.
        QCOMPARE(rows.size(), 3);
        const QStringList labels{"Permission Prompt", "Task Complete", "Question"};
        const QStringList symbols{"exclamationmark.triangle.fill", "checkmark.circle.fill", "questionmark.circle.fill"};
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i]->label(), labels[i]);
            QCOMPARE(rows[i]->symbol(), symbols[i]);
            QCOMPARE(rows[i]->selection(), selections[i]);
            const int index = rows[i]->selectedIndex();
            // A negative index means nothing is chosen and is compared as an empty text, so
            // entryTexts is never indexed at -1.
            QCOMPARE(index < 0 ? QString() : entryTexts(*rows[i]).at(index), shown[i]);
            QCOMPARE(rows[i]->selectionTitle(), titles[i]);
        }
        QCOMPARE(entryTexts(*rows[2]), questionEntries);
        // The last entry's value is the marker for Custom…. soundChoices checks that this marker
        // is never stored.
        QCOMPARE(rows[2]->entries().last().toMap().value("value").toString(), QStringLiteral("__custom__"));
        // Nothing was written by showing the rows.
        QCOMPARE(m_defaults->contains("sound_permissionPrompt"), stored.contains("sound_permissionPrompt"));
    }

    // Rows give the entry chosen in the question row, the picker's answer when Custom… is chosen,
    // what is stored afterwards and the entry shown then.
    void soundChoices_data()
    {
        QTest::addColumn<QString>("chosen");            // an entry's text, or "Custom…"
        QTest::addColumn<QVariant>("pickerAnswer");     // for Custom…: a path, or invalid (cancelled)
        QTest::addColumn<QVariant>("storedAfter");      // invalid: nothing stored
        QTest::addColumn<QString>("shownAfter");
        // The extension is upper case and must still be accepted.
        const QString file = QDir::tempPath() + QStringLiteral("/Ding Dong.WAV");
        QTest::newRow("a system sound") << "Bell" << QVariant() << QVariant("system:bell") << "Bell";
        QTest::newRow("none") << "None" << QVariant() << QVariant("none") << "None";
        // Choosing a divider stores nothing, and the row goes back to its default, Question.
        QTest::newRow("a divider changes nothing") << "—" << QVariant() << QVariant() << "Question";
        QTest::newRow("custom file chosen") << "Custom…" << QVariant(file) << QVariant(file) << "Ding Dong.WAV";
        QTest::newRow("custom file cancelled") << "Custom…" << QVariant() << QVariant() << "Question";
        // A text file is refused: nothing is stored and the row keeps Question.
        QTest::newRow("custom file of another kind") << "Custom…" << QVariant("/tmp/notes.txt") << QVariant() << "Question";
        // An .oga file chosen by path is stored as that path.
        QTest::newRow("custom OGG file of the theme") << "Custom…" << QVariant("/usr/share/sounds/x/y.oga")
                                                      << QVariant("/usr/share/sounds/x/y.oga") << "y.oga";
    }

    void soundChoices()
    {
        QFETCH(QString, chosen);
        QFETCH(QVariant, pickerAnswer);
        QFETCH(QVariant, storedAfter);
        QFETCH(QString, shownAfter);
        // An invalid answer leaves the picker with no answer, and the rows call that a cancel.
        if (pickerAnswer.isValid())
            m_picker.answer = pickerAnswer.toString();
        auto model = makeModel(optionsFor(m_dir->filePath("config")));
        model->loadSoundSettings();
        SoundSettingRow* question = model->soundRows().at(2);
        QSignalSpy selectionChanged(question, &SoundSettingRow::selectionChanged);
        // Chooses by index, found from the entry's text.
        question->choose(int(entryTexts(*question).indexOf(chosen)));
        // The picker goes back to what is chosen at once, whatever the choice was.
        QVERIFY(selectionChanged.count() >= 1);
        if (chosen == QStringLiteral("Custom…")) {
            // Custom… opens exactly one picker request, which names the event and lists the
            // accepted extensions.
            QCOMPARE(m_picker.requests.size(), 1);
            QCOMPARE(m_picker.requests.first().message, QStringLiteral("Choose a sound file for Question"));
            for (const char* extension : {"aiff", "mp3", "wav", "m4a", "ogg", "oga"})
                QVERIFY(m_picker.requests.first().extensions.contains(QLatin1String(extension)));
            // The answer comes back through the event loop, so the test waits until the picker has
            // answered once.
            QTRY_COMPARE(m_picker.answered, 1);
        }
        if (storedAfter.isValid())
            QTRY_COMPARE(m_defaults->stringValue("sound_question"), std::optional<QString>(storedAfter.toString()));
        else
            QVERIFY(!m_defaults->contains("sound_question"));
        // Whatever happened, the row shows the stored entry, or its default when nothing is
        // stored.
        QCOMPARE(entryTexts(*question).at(question->selectedIndex()), shownAfter);
        // The Custom… marker must never reach the settings.
        QVERIFY(!m_defaults->stringValue("sound_question").value_or(QString()).contains("__custom__"));
        // The other events keep theirs.
        QVERIFY(!m_defaults->contains("sound_permissionPrompt"));
    }

    // Rows give the stored Task Complete sound and the file the player should receive, or empty
    // when nothing plays.
    void previewPlaysTheChoice_data()
    {
        QTest::addColumn<QString>("stored");   // empty: the default
        QTest::addColumn<QString>("played");   // empty: nothing
        // The default, Glass, plays complete.oga from the system sounds folder.
        QTest::newRow("default: the theme's sound for Glass") << "" << SoundService::systemSoundsFolder() + "/complete.oga";
        QTest::newRow("none") << "none" << "";
        // A missing file plays nothing rather than passing the path on.
        QTest::newRow("a file that is gone") << "/nowhere/ding.wav" << "";
    }

    void previewPlaysTheChoice()
    {
        QFETCH(QString, stored);
        QFETCH(QString, played);
        if (!stored.isEmpty())
            m_settings->setSoundTaskComplete(stored);
        auto model = makeModel(optionsFor(m_dir->filePath("config")));
        // Row 1 is Task Complete. preview plays through the recording player, which lists each
        // path played.
        model->soundRows().at(1)->preview();
        QCOMPARE(m_player.played, played.isEmpty() ? QStringList() : QStringList{played});
    }

    // Sound rows stay hidden while sounds are off. They appear at once, with one signal, when the
    // setting turns on, and the stored none is kept.
    void soundRowsFollowTheSwitch()
    {
        store({{"sounds_enabled", false}, {"sound_question", "none"}});
        auto model = makeModel(optionsFor(m_dir->filePath("config")));
        QVERIFY(!model->showsSoundRows());
        QSignalSpy shown(model.get(), &GeneralSettingsViewModel::showsSoundRowsChanged);
        m_settings->setSoundsEnabled(true);
        QVERIFY(model->showsSoundRows());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(model->soundRows().at(2)->selection(), QStringLiteral("none"));
    }

    // Rows give whether the shipped script exists, whether the hook was installed before the
    // model, the status message expected and the installed state afterwards.
    void hookInstallation_data()
    {
        QTest::addColumn<bool>("scriptShipped");
        QTest::addColumn<bool>("installedBefore");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("installedAfter");
        const QString installed = QStringLiteral("Hook installed. Restart Claude Code sessions to activate.");
        QTest::newRow("install") << true << false << installed << true;
        QTest::newRow("reinstall") << true << true << installed << true;
        QTest::newRow("script missing from the build")
            << false << false
            << "Install failed: Hook script not found in app bundle. Try reinstalling the app." << false;
    }

    void hookInstallation()
    {
        QFETCH(bool, scriptShipped);
        QFETCH(bool, installedBefore);
        QFETCH(QString, message);
        QFETCH(bool, installedAfter);
        // The hook goes into a home folder inside the temporary folder.
        const QString home = m_dir->filePath("home");
        QDir().mkpath(home);
        if (installedBefore)
            QVERIFY(HookInstaller(home, tovScript).install(49152).startsWith("Hook installed"));
        GeneralSettingsOptions options = optionsFor(m_dir->filePath("config"));
        // A script path that does not exist makes the install fail with the bundle message.
        options.hookInstaller = HookInstaller(home, scriptShipped ? tovScript : m_dir->filePath("missing.py"));
        // A short message duration keeps the wait for the message to go short.
        options.messageDuration = 300ms;
        auto model = makeModel(options);
        // Checks the three things in the section that follow the installed state.
        const auto expectState = [&](bool installed) {
            QCOMPARE(model->hookInstalled(), installed);
            QCOMPARE(model->hookSymbol(), installed ? QString("checkmark.circle.fill") : QString("xmark.circle"));
            QCOMPARE(model->hookButtonTitle(), installed ? QString("Reinstall") : QString("Install"));
        };
        // The settings are read off the interface thread: the status follows once they are.
        QTRY_COMPARE(model->hookInstalled(), installedBefore);
        expectState(installedBefore);
        QVERIFY(model->hookStatusMessage().isEmpty());

        model->installHook();
        // installingHook is true right after installHook, while the work finishes off the
        // interface thread.
        QVERIFY(model->installingHook());
        QTRY_COMPARE(model->hookStatusMessage(), message);
        QVERIFY(!model->installingHook());
        expectState(installedAfter);
        // The script is in the home's hooks folder only when the install succeeded.
        QCOMPARE(QFile::exists(home + "/.claude/hooks/tov_hook.py"), installedAfter);
        // While the result shows there is no button: pressing does nothing.
        model->installHook();
        QVERIFY(!model->installingHook());
        // Then the result goes and the button returns; the symbol follows the disk.
        QTRY_VERIFY(model->hookStatusMessage().isEmpty());
        expectState(installedAfter);
    }

    // The default message duration is four seconds. With sixty seconds, the message must still be
    // there 200 ms later.
    void hookResultStaysItsTime()
    {
        QCOMPARE(GeneralSettingsOptions().messageDuration, std::chrono::milliseconds(4s));
        GeneralSettingsOptions options = optionsFor(m_dir->filePath("config"));
        options.hookInstaller = HookInstaller(m_dir->filePath("home"), tovScript);
        options.messageDuration = 60s;
        auto model = makeModel(options);
        model->installHook();
        QTRY_VERIFY(!model->hookStatusMessage().isEmpty());
        QTest::qWait(200);
        QVERIFY(!model->hookStatusMessage().isEmpty());
        // A hook removed behind the window's back shows when the tab comes on screen again.
        QVERIFY(QFile::remove(m_dir->filePath("home/.claude/hooks/tov_hook.py")));
        // tabShown reads the hook's status again, so the removed script shows as not installed.
        model->tabShown();
        QTRY_VERIFY(!model->hookInstalled());
    }

    // Claude Code's settings as a named pipe that nobody writes: the tab opens, reads the hook's status
    // and installs without waiting for a writer, and the installation's message names the file and what
    // it is.
    void namedPipeSettingsHoldNothingUp()
    {
        const HookInstaller hooks(m_dir->filePath("home"), tovScript);
        QString error;
        QVERIFY2(hooks.installScript(&error), qPrintable(error)); // so that the status reads the settings
        // The settings file becomes a FIFO that only the owner can read and write. Opening a FIFO
        // for reading blocks until a writer appears.
        QCOMPARE(::mkfifo(QFile::encodeName(hooks.settingsPath()).constData(), 0600), 0);
        // Kept for the whole test. wasNeeded below reports whether anything waited on the pipe.
        const FifoRescue rescue(hooks.settingsPath());
        GeneralSettingsOptions options = optionsFor(m_dir->filePath("config"));
        options.messageDuration = 60s;
        auto model = makeModel(options);
        model->tabShown();
        model->installHook();
        // The message names the settings file, with the home shown as a tilde, and says why it was
        // not read.
        QTRY_COMPARE(model->hookStatusMessage(),
                     "Install failed: ~/.claude/settings.json was not read (a named pipe, not a regular file).");
        QVERIFY(!model->hookInstalled());
        QVERIFY2(!rescue.wasNeeded(), "the settings window waited for a writer of the named pipe");
    }

private:
    // Options that point every part at the temporary folder: the given autostart folder, the
    // hook's home and the sound theme made in init.
    GeneralSettingsOptions optionsFor(const QString& configHome)
    {
        GeneralSettingsOptions options;
        options.autostart = Autostart(configHome, executable);
        options.hookInstaller = HookInstaller(m_dir->filePath("home"), tovScript);
        options.soundsFolder = m_dir->filePath("sounds");
        return options;
    }

    // Each model borrows the test's settings, services and picker, which must outlive it. The
    // model is a local of its test, so it is destroyed before cleanup runs.
    std::unique_ptr<GeneralSettingsViewModel> makeModel(const GeneralSettingsOptions& options)
    {
        return std::make_unique<GeneralSettingsViewModel>(*m_settings, *m_notifications, *m_sounds, m_picker, options);
    }

    // Writes raw values straight into Defaults, bypassing the typed Settings setters, so rows can
    // store texts or numbers where booleans or names are expected.
    void store(const Stored& values)
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_defaults->setValue(it.key(), it.value());
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<DBusNotificationCenter> m_center;
    std::unique_ptr<NotificationService> m_notifications;
    // Declared before m_sounds, which is built with it, so the player is destroyed after the
    // service.
    RecordingSoundPlayer m_player;
    std::unique_ptr<SoundService> m_sounds;
    FakeFilePicker m_picker;
};

QTEST_MAIN(TestGeneralSettings)
#include "tst_generalsettings.moc"
