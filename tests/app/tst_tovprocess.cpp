#include "app/hookclient.h"
#include "sessions/sessionstore.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The tov executable, headless: it starts, serves hooks, and shuts down in order on SIGTERM and SIGINT.
class TestTovProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shutsDownInOrderOnSignal_data();
    void shutsDownInOrderOnSignal();
    void refusesABadPort();
};

void TestTovProcess::shutsDownInOrderOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestTovProcess::shutsDownInOrderOnSignal()
{
    QFETCH(int, signal);

    QTemporaryDir home;
    QProcess tov;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Off the shared test bus: another test's notification server there answers what it is shown.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    tov.setProcessEnvironment(environment);
    tov.setProcessChannelMode(QProcess::ForwardedChannels);
    tov.start(QStringLiteral(TOV_BIN_DIR "/tov"), {QStringLiteral("--port"), QStringLiteral("0")});
    QVERIFY(tov.waitForStarted());

    const QString logPath = home.filePath(QStringLiteral("data/Tov/debug.log"));
    auto log = [&logPath] {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QRegularExpression listening(QStringLiteral("HTTPHookServer: listening on port (\\d+)"));
    QTRY_VERIFY_WITH_TIMEOUT(listening.match(log()).hasMatch(), 20'000);
    const quint16 port = quint16(listening.match(log()).captured(1).toUInt());

    HookClient held(port, R"({"session_id":"signalled","hook_event_name":"PermissionRequest","tool_name":"Bash"})");
    QTRY_VERIFY(log().contains(QStringLiteral("onEvent fired: PermissionRequest session=signalled")));

    QSignalSpy finished(&tov, &QProcess::finished);
    QCOMPARE(::kill(pid_t(tov.processId()), signal), 0);
    QVERIFY(finished.wait(20'000));
    QCOMPARE(tov.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tov.exitCode(), 0);
    QTRY_VERIFY(held.isClosed());
    QVERIFY2(held.received().isEmpty(), held.received().constData());   // cancelled without an answer
    QCOMPARE(log().count(QStringLiteral("HTTPHookServer: stopped")), 1);

    SessionStore store(home.filePath(QStringLiteral("data/Tov/tov.db")));
    store.open();
    const std::vector<std::unique_ptr<TovSession>> sessions = store.loadAll();
    QCOMPARE(sessions.size(), size_t(1));
    QCOMPARE(sessions.front()->state(), SessionState::needsPermission);
}

void TestTovProcess::refusesABadPort()
{
    QProcess tov;
    tov.start(QStringLiteral(TOV_BIN_DIR "/tov"), {QStringLiteral("--port"), QStringLiteral("70000")});
    QVERIFY(tov.waitForFinished(20'000));
    QCOMPARE(tov.exitCode(), 2);
}

QTEST_MAIN(TestTovProcess)
#include "tst_tovprocess.moc"
