#include "attention/fakenotificationserver.h"
#include "attention/recordingsoundplayer.h"
#include "fakefilepicker.h"
#include "qmltest.h"

#include "attention/notificationservice.h"
#include "attention/soundservice.h"
#include "control/telegramservice.h"
#include "platform/defaults.h"
#include "platform/notifications_dbus.h"
#include "platform/settings.h"
#include "platform/updater.h"
#include "views/settings/settingsviewmodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The settings window in QML, offscreen, over real services in temporary folders: what a click on each
// control does reaches the settings, the autostart folder and the agent's configuration.
class TestSettingsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/.local/share")).toUtf8());
        if (!qEnvironmentVariableIsSet("TOV_TEST_SERVICES"))
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<Defaults>(m_dir->filePath("defaults.json"));
        m_settings = std::make_unique<Settings>(*m_defaults);
        m_server = std::make_unique<FakeNotificationServer>();
        m_serverRuns = m_server->start();
        m_center = std::make_unique<DBusNotificationCenter>();
        m_notifications = std::make_unique<NotificationService>(*m_center, *m_defaults);
        m_player.played.clear();
        m_sounds = std::make_unique<SoundService>(*m_defaults, m_player);
        m_telegram = std::make_unique<TelegramService>(
            QUrl(QStringLiteral("http://127.0.0.1:9")),
            [](std::chrono::milliseconds, const std::function<bool(std::chrono::milliseconds)>&) {});
        m_quits = 0;
        m_picker.answer.reset();
        m_picker.requests.clear();
        m_picker.answered = 0;

        SettingsOptions options;
        options.general.autostart = Autostart(m_dir->filePath("config"), QStringLiteral("/usr/bin/tov"));
        options.general.hookInstaller =
            HookInstaller(m_dir->filePath("home"), QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"));
        options.quit = [this] { ++m_quits; };
        m_model = std::make_unique<SettingsViewModel>(*m_settings, *m_telegram, *m_notifications, *m_sounds, &m_updater,
                                                      m_picker, options);
    }

    void cleanup()
    {
        m_model.reset();
        m_telegram.reset();
        m_notifications.reset();
        m_center.reset();
        m_server.reset();
    }

    void eachSwitchWritesItsSetting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");   // empty: launch at login, which is no setting
        QTest::newRow("Desktop Notifications") << "notificationsEnabled" << "notifications_enabled";
        QTest::newRow("Permission Prompts") << "notifyPermission" << "notify_permission";
        QTest::newRow("Task Complete") << "notifyTaskComplete" << "notify_taskComplete";
        QTest::newRow("Questions") << "notifyQuestion" << "notify_question";
        QTest::newRow("Sounds") << "soundsEnabled" << "sounds_enabled";
        QTest::newRow("Launch at Login") << "launchAtLogin" << "";
    }

    void eachSwitchWritesItsSetting()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        if (!m_serverRuns)
            QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
        QSignalSpy written(m_defaults.get(), &Defaults::changed);
        QmlTest qml;
        QVERIFY(load(qml));
        // The desktop answers the status query; only then do the notification switches show.
        QTRY_VERIFY(qml.item("notificationsEnabled")->isVisible());
        QVERIFY(qml.settle());
        QCOMPARE(written.count(), 0);   // showing the settings writes none of them

        const QString autostartEntry = m_dir->filePath("config/autostart/tov.desktop");
        QQuickItem* control = qml.item(name + "Switch");
        QVERIFY(control);
        const bool before = control->property("checked").toBool();
        for (const bool expected : {!before, before}) {
            QVERIFY(qml.click(control));
            QTRY_COMPARE(control->property("checked").toBool(), expected);
            if (key.isEmpty())
                QCOMPARE(QFile::exists(autostartEntry), expected);
            else
                QCOMPARE(m_defaults->boolValue(key), std::optional<bool>(expected));
        }
    }

    void switchesShowWhatTheyRule()
    {
        if (!m_serverRuns)
            QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
        m_settings->setSoundsEnabled(false);
        QmlTest qml;
        QVERIFY(load(qml));
        QTRY_VERIFY(qml.item("notifyQuestion")->isVisible());
        QVERIFY(qml.settle());
        QVERIFY(!qml.item("soundRow_question")->isVisible());
        QVERIFY(qml.item("displayMode")->isVisible());   // it matters without a notch too: Both adds the peek card

        QVERIFY(qml.click(qml.item("notificationsEnabledSwitch")));
        QTRY_VERIFY(!qml.item("notifyQuestion")->isVisible());
        QVERIFY(qml.click(qml.item("soundsEnabledSwitch")));
        QTRY_VERIFY(qml.item("soundRow_question")->isVisible());
        QVERIFY(qml.settle());
        // The question's picker shows its default by the desktop's name of the sound it plays, and its button
        // plays it.
        QCOMPARE(qml.item("soundPicker_question")->property("displayText").toString(), QStringLiteral("Question"));
        QVERIFY(qml.click(qml.item("soundPreview_question")));
        QCOMPARE(m_player.played, QStringList{SoundService::systemSoundsFolder() + "/window-question.oga"});
    }

    // Choosing in the picker: a theme sound is stored; "Custom…" asks for a file, and the picker shows the
    // file once chosen or goes back to what it showed when the choice is cancelled.
    void soundPickerChooses_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QVariant>("file");        // the file picker's answer; invalid: cancelled
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QVariant>("stored");      // invalid: nothing
        QTest::newRow("a theme sound") << "Incoming Call" << "system:phone-incoming-call" << QVariant()
                                       << "Incoming Call" << QVariant("system:phone-incoming-call");
        QTest::newRow("a file") << "Custom…" << "__custom__" << QVariant("/srv/sounds/Gong.ogg") << "Gong.ogg"
                                << QVariant("/srv/sounds/Gong.ogg");
        QTest::newRow("cancelled") << "Custom…" << "__custom__" << QVariant() << "Question" << QVariant();
    }

    void soundPickerChooses()
    {
        QFETCH(QString, entry);
        QFETCH(QString, value);
        QFETCH(QVariant, file);
        QFETCH(QString, shown);
        QFETCH(QVariant, stored);
        if (file.isValid())
            m_picker.answer = file.toString();
        QmlTest qml;
        QVERIFY(load(qml));
        QQuickItem* picker = qml.item("soundPicker_question");
        QVERIFY(qml.click(picker));
        // The list of sounds is longer than the window: it scrolls to the entry, as a user would.
        auto* list = picker->property("popup").value<QObject*>()->property("contentItem").value<QQuickItem*>();
        QTRY_VERIFY(list && list->isVisible());
        const int index = picker->property("model").toList().indexOf(
            QVariantMap{{"text", entry}, {"value", value}, {"divider", false}});
        QVERIFY(index >= 0);
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 1 /* ListView.End */));
        QVERIFY(qml.settle());
        QTRY_VERIFY(qml.text(entry));
        QVERIFY(qml.click(qml.text(entry)));
        QTRY_COMPARE(m_picker.answered, m_picker.requests.size());
        QTRY_COMPARE(picker->property("displayText").toString(), shown);
        if (stored.isValid())
            QCOMPARE(m_defaults->stringValue("sound_question"), std::optional<QString>(stored.toString()));
        else
            QVERIFY(!m_defaults->contains("sound_question"));
    }

    void hookButtonInstallsIntoTheHome()
    {
        QmlTest qml;
        QVERIFY(load(qml));
        QQuickItem* button = qml.item("installHookButton");
        QCOMPARE(button->property("text").toString(), QStringLiteral("Install"));
        QCOMPARE(qml.item("hookSymbol")->property("name").toString(), QStringLiteral("xmark.circle"));
        QVERIFY(qml.click(button));
        QTRY_VERIFY(qml.text("Hook installed. Restart Claude Code sessions to activate."));
        QVERIFY(QFile::exists(m_dir->filePath("home/.claude/hooks/tov_hook.py")));
        QFile settings(m_dir->filePath("home/.claude/settings.json"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QJsonObject hooks = QJsonDocument::fromJson(settings.readAll()).object().value("hooks").toObject();
        for (const QString& event : HookInstaller::hookEvents())
            QVERIFY2(hooks.contains(event), qPrintable(event));
        QCOMPARE(qml.item("hookSymbol")->property("name").toString(), QStringLiteral("checkmark.circle.fill"));
        QTRY_COMPARE(qml.item("installHookButton")->opacity(), 0.0);
    }

    // A failed installation shows the installer's own words, whole (they name the file that failed),
    // in place of the button, and the hook stays marked as not installed.
    void hookFailureShowsTheInstallersWords()
    {
        const QString settingsPath = m_dir->filePath("home/.claude/settings.json");
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath).path()));
        QFile broken(settingsPath);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{\"hooks\": {\"Stop\": [");
        broken.close();
        QmlTest qml;
        QVERIFY(load(qml));
        QVERIFY(qml.click(qml.item("installHookButton")));
        QTRY_VERIFY(qml.item("installHookMessage")->isVisible() && qml.item("installHookMessage")->opacity() == 1.0);
        QQuickItem* message = qml.item("installHookMessage");
        const HookInstaller installer(m_dir->filePath("home"), QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"));
        QCOMPARE(message->property("text").toString(), installer.install(HookInstaller::defaultPort));
        QVERIFY(message->property("text").toString().startsWith(QStringLiteral("Install failed: ")));
        QVERIFY(!message->property("truncated").toBool());
        QVERIFY(message->mapToScene(QPointF(0, 0)).x() >= 0);
        QCOMPARE(qml.item("hookSymbol")->property("name").toString(), QStringLiteral("xmark.circle"));
    }

    void tabsSwitch()
    {
        QmlTest qml;
        QVERIFY(load(qml));
        QVERIFY(qml.item("generalSettings")->isVisible());

        QVERIFY(qml.click("aboutTab"));
        QTRY_VERIFY(qml.item("aboutSettings")->isVisible());
        QVERIFY(!qml.item("generalSettings")->isVisible());
        QCOMPARE(qml.item("versionText")->property("text").toString(), m_model->about()->versionText());
        // No link to a check that does nothing: the sentence that says how updates arrive.
        QVERIFY(!qml.item("checkForUpdates"));
        QVERIFY(qml.item("updateNote")->isVisible());
        QCOMPARE(qml.item("updateNote")->property("text").toString(), Updater::howUpdatesArrive());
        QVERIFY(qml.click("quit"));
        QCOMPARE(m_quits, 1);

        m_settings->setHasCompletedOnboarding(true);
        QVERIFY(qml.click("debugTab"));
        QTRY_VERIFY(qml.item("debugSettings")->isVisible());
        QVERIFY(!qml.item("aboutSettings")->isVisible());
        QCOMPARE(qml.item("logPath")->property("text").toString(), QStringLiteral("~/.local/share/Tov/debug.log"));
        QVERIFY(qml.click("resetOnboardingButton"));
        QCOMPARE(m_defaults->boolValue(Settings::hasCompletedOnboardingKey), std::optional<bool>(false));
        QTRY_VERIFY(qml.item("resetOnboardingMessage")->isVisible());

        QVERIFY(qml.click("generalTab"));
        QTRY_VERIFY(qml.item("generalSettings")->isVisible());
        QVERIFY(!qml.item("debugSettings")->isVisible());
    }

    // At the window's own size: the keyboard starts on the chosen tab, the tabs are one stop of Tab with
    // Left and Right between them, and Tab through the General tab reaches each of its controls in sight,
    // the form scrolling to the ones below its visible part.
    void keyboardReachesEveryControlInSight()
    {
        if (!m_serverRuns)
            QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
        QmlTest qml;
        QVERIFY(qml.load("SettingsView.qml", {{"viewModel", QVariant::fromValue(m_model.get())}}, QSize(440, 480)));
        QTRY_VERIFY(qml.window()->isActive());
        QTRY_VERIFY(qml.item("notificationsEnabled")->isVisible());
        const auto focusedName = [&qml] { return qml.focused() ? qml.focused()->objectName() : QString(); };
        QTRY_COMPARE(focusedName(), QStringLiteral("generalTab"));
        qml.key(Qt::Key_Right);
        QCOMPARE(focusedName(), QStringLiteral("aboutTab"));
        QTRY_VERIFY(qml.item("aboutSettings")->isVisible());
        qml.key(Qt::Key_Left);
        QCOMPARE(focusedName(), QStringLiteral("generalTab"));
        QTRY_VERIFY(qml.item("generalSettings")->isVisible());

        auto* form = qml.item("generalSettings");
        QStringList reached;
        for (int i = 0; i < 40 && !reached.contains(QStringLiteral("soundPreview_question")); ++i) {
            qml.key(Qt::Key_Tab);
            QVERIFY(qml.settle());
            QQuickItem* item = qml.focused();
            QVERIFY(item && item->isVisible());
            QVERIFY2(item->objectName() != QLatin1String("aboutTab") && item->objectName() != QLatin1String("debugTab"),
                     "the tab bar is one stop");
            reached.append(item->objectName());
            if (!form->isAncestorOf(item))
                continue;
            const auto inSight = [form, item] {
                const QRectF place = item->mapRectToItem(form, QRectF(0, 0, item->width(), item->height()));
                return place.top() >= 0 && place.bottom() <= form->height();
            };
            QTRY_VERIFY2(inSight(), qPrintable(item->objectName()));
        }
        QVERIFY2(reached.contains(QStringLiteral("soundPreview_question")), qPrintable(reached.join(u' ')));
        QVERIFY(form->property("contentY").toDouble() > 0);
        QCOMPARE(qml.focused()->property("help").toString(), QStringLiteral("Preview sound for Question"));
    }

    // The Display Mode row offers what setup offers, in its words: the notch only where a display has one,
    // the tray or else the window.
    void displayModeOffersWhatSetupOffers_data()
    {
        QTest::addColumn<bool>("hasNotch");
        QTest::addColumn<bool>("hasTray");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("firstTitle");
        QTest::newRow("no display with a notch") << false << true << QStringList{"menuBar", "both"} << "Tray";
        QTest::newRow("a display with a notch") << true << true << QStringList{"menuBar", "notch", "both"} << "Tray";
        QTest::newRow("no tray") << false << false << QStringList{"menuBar", "both"} << "Window";
    }

    void displayModeOffersWhatSetupOffers()
    {
        QFETCH(bool, hasNotch);
        QFETCH(bool, hasTray);
        QFETCH(QStringList, offered);
        QFETCH(QString, firstTitle);
        SettingsOptions options;
        options.general.autostart = Autostart(m_dir->filePath("config"), QStringLiteral("/usr/bin/tov"));
        options.general.hasNotch = [hasNotch] { return hasNotch; };
        options.general.hasTray = [hasTray] { return hasTray; };
        m_model = std::make_unique<SettingsViewModel>(*m_settings, *m_telegram, *m_notifications, *m_sounds, &m_updater,
                                                      m_picker, options);
        QmlTest qml;
        QVERIFY(load(qml));
        QVERIFY(qml.settle());
        QVERIFY(qml.item("displayMode")->isVisible());
        for (const QString mode : {"menuBar", "notch", "both"})
            QCOMPARE(qml.item("displayMode_" + mode) != nullptr, offered.contains(mode));
        QVERIFY(qml.item("displayMode_menuBar")->property("checked").toBool());
        QCOMPARE(qml.item("displayMode_menuBar")->property("text").toString(), firstTitle);

        for (const QString& mode : {offered.last(), offered.first(), offered.first()}) {
            QVERIFY(qml.click("displayMode_" + mode));
            QCOMPARE(m_settings->displayMode(), mode);
            for (const QString& each : offered)
                QCOMPARE(qml.item("displayMode_" + each)->property("checked").toBool(), each == mode);
        }
    }

    void windowIsSettingsAtLeast440By480()
    {
        QmlTest qml;
        QVERIFY(qml.load("SettingsWindow.qml", {{"viewModel", QVariant::fromValue(m_model.get())}}));
        QCOMPARE(qml.window()->title(), QStringLiteral("Tovarine Settings"));
        QCOMPARE(qml.window()->minimumSize(), QSize(440, 480));
        QVERIFY(qml.item("generalSettings")->isVisible());
        // The General tab is taller than the window: its scroll bar is in sight before anyone scrolls.
        QQuickItem* scrollBar = qml.item("formScrollBar");
        QVERIFY(scrollBar->isVisible() && scrollBar->property("size").toReal() < 1);
        QVERIFY(scrollBar->property("contentItem").value<QQuickItem*>()->opacity() > 0);
        QVERIFY(qml.click("debugTab"));
        QTRY_VERIFY(qml.item("debugSettings")->isVisible());
    }

    // The window is made once and shown again each time it is opened: what changed meanwhile outside Tov
    // (the hook installed by hand or by the setup window) shows when it comes back, on whichever tab.
    void reopenedWindowReadsTheHookAgain_data()
    {
        QTest::addColumn<QString>("tab");   // the tab shown when the window is hidden
        QTest::newRow("General") << "generalTab";
        QTest::newRow("About") << "aboutTab";
    }

    void reopenedWindowReadsTheHookAgain()
    {
        QFETCH(QString, tab);
        QmlTest qml;
        QVERIFY(qml.load("SettingsWindow.qml", {{"viewModel", QVariant::fromValue(m_model.get())}}));
        QCOMPARE(qml.item("hookSymbol")->property("name").toString(), QStringLiteral("xmark.circle"));
        QVERIFY(qml.click(tab));
        qml.window()->hide();
        const HookInstaller installer(m_dir->filePath("home"), QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"));
        QVERIFY(installer.install(HookInstaller::defaultPort).startsWith(QStringLiteral("Hook installed")));
        QVERIFY(installer.isInstalled());

        qml.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
        if (tab != QLatin1String("generalTab"))
            QVERIFY(qml.click("generalTab"));
        QTRY_COMPARE(qml.item("hookSymbol")->property("name").toString(), QStringLiteral("checkmark.circle.fill"));
        QCOMPARE(qml.item("installHookButton")->property("text").toString(), m_model->general()->hookButtonTitle());
    }

    // A switch the setting refuses goes back: an autostart folder that cannot be made fails the
    // registration, and Launch at Login shows off again.
    void launchAtLoginGoesBackWhenRegisteringFails()
    {
        QVERIFY(QFile(m_dir->filePath("config")).open(QIODevice::WriteOnly));   // a file where the folder goes
        QmlTest qml;
        QVERIFY(load(qml));
        QQuickItem* control = qml.item("launchAtLoginSwitch");
        QVERIFY(!control->property("checked").toBool());
        QVERIFY(qml.click(control));
        QVERIFY(!m_model->general()->launchAtLogin());
        QVERIFY(qml.settle());
        QVERIFY2(!control->property("checked").toBool(), "the switch stayed on");
        QVERIFY(!QFile::exists(m_dir->filePath("config/autostart/tov.desktop")));
    }

    void telegramFormEditsThroughTheService()
    {
        QmlTest qml;
        QVERIFY(qml.load("TelegramSettingsTab.qml", {{"viewModel", QVariant::fromValue(m_model->telegram())}},
                         QSize(440, 480)));
        QCOMPARE(qml.item("telegramStatus")->property("text").toString(), QStringLiteral("Not configured"));
        QVERIFY(!qml.item("telegramNotifications")->isVisible());
        QVERIFY(qml.click("chatID"));
        qml.type("42");
        QCOMPARE(m_telegram->chatID(), QStringLiteral("42"));
        QCOMPARE(qml.item("botToken")->property("echoMode").toInt(), 2);   // masked
    }

private:
    bool load(QmlTest& qml)
    {
        // Tall enough that every row of the General tab is on screen without scrolling.
        return qml.load("SettingsView.qml", {{"viewModel", QVariant::fromValue(m_model.get())}}, QSize(440, 1100));
    }

    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<FakeNotificationServer> m_server;
    bool m_serverRuns = false;
    std::unique_ptr<DBusNotificationCenter> m_center;
    std::unique_ptr<NotificationService> m_notifications;
    RecordingSoundPlayer m_player;
    std::unique_ptr<SoundService> m_sounds;
    std::unique_ptr<TelegramService> m_telegram;
    Updater m_updater;
    FakeFilePicker m_picker;
    int m_quits = 0;
    std::unique_ptr<SettingsViewModel> m_model;
};

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
