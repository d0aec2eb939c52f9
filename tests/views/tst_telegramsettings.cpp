/*
 * Checks the Telegram settings view model against a real TelegramService whose Bot API is an
 * unreachable local port. Each status row sets token, chat and notifications through the model. It
 * then reads back both the values the service stores and the status text and switch visibility the
 * model derives.
 */
#include "control/telegramservice.h"
#include "views/settings/telegramsettingsviewmodel.h"

#include <QTemporaryDir>
#include <QTest>

// The Telegram form that the settings window never shows: its status and its edits through the service.
class TestTelegramSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Pointing home and the XDG config and data folders into the temporary directory keeps
        // whatever the service saves out of the user's own files.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
        // The service saves to fixed Keychain accounts: only a throw-away keyring may receive them.
        if (!qEnvironmentVariableIsSet("TOV_TEST_SERVICES"))
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void status_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("switchShown");
        // In these rows the switch shows only when both token and chat are set.
        QTest::newRow("nothing set") << "" << "" << false << "Not configured" << false;
        QTest::newRow("token alone") << "123:abc" << "" << false << "Not configured" << false;
        QTest::newRow("paused without a bot") << "" << "" << true << "Paused" << false;
        QTest::newRow("configured and paused") << "123:abc" << "42" << true << "Paused" << true;
        QTest::newRow("configured and running") << "123:abc" << "42" << false << "Not configured" << true;
    }

    void status()
    {
        QFETCH(QString, token);
        QFETCH(QString, chat);
        QFETCH(bool, paused);
        QFETCH(QString, text);
        QFETCH(bool, switchShown);
        // A closed port stands for the Bot API: nothing reaches the network.
        TelegramService service(QUrl(QStringLiteral("http://127.0.0.1:9")),
                                [](std::chrono::milliseconds, const std::function<bool(std::chrono::milliseconds)>&) {});
        // Because the service starts paused, each row's notifications setting must reach the
        // service through the model rather than come from a default.
        service.setIsPaused(true);
        TelegramSettingsViewModel model(service);
        model.setBotToken(token);
        model.setChatID(chat);
        model.setNotificationsOn(!paused);
        QCOMPARE(service.botToken(), token);
        QCOMPARE(service.chatID(), chat);
        QCOMPARE(service.isPaused(), paused);
        QCOMPARE(model.statusText(), text);
        QCOMPARE(model.showsNotificationsSwitch(), switchShown);
        QCOMPARE(model.notificationsOn(), !paused);
        // No test message was sent, so there is no test result.
        QCOMPARE(model.telegramTestStatus(), std::nullopt);
        // Stops the service's polling before it goes out of scope.
        service.cancelPolling();
    }

private:
    // Made with the test object and removed with it, so the same fake home serves every row.
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestTelegramSettings)
#include "tst_telegramsettings.moc"
