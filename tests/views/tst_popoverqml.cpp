#include "app/tovapp.h"
#include "control/applescript.h"
#include "control/sessionactions.h"
#include "control/tst_terminalbridge_support.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/popover/menubarview.h"
#include "views/qmltest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

QByteArray recorded(const QString& file, const QByteArray& eventName, const QByteArray& sessionID)
{
    QFile fixture(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/") + file);
    if (!fixture.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : fixture.readAll().split('\n')) {
        if (!line.contains("\"hook_event_name\":\"" + eventName + '"'))
            continue;
        QJsonObject event = QJsonDocument::fromJson(line).object();
        event.insert(QStringLiteral("session_id"), QString::fromUtf8(sessionID));
        return QJsonDocument(event).toJson(QJsonDocument::Compact);
    }
    return {};
}

} // namespace

// The real popover, loaded offscreen over a real hook server, registry and store: Claude Code's recorded
// events arrive through the real hook script, their sessions show as rows, and the rows' buttons answer
// the held request that the hook script waits on, or reach the terminal bridge.
class TestPopoverQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void rowAnswersTheHeldRequest_data();
    void rowAnswersTheHeldRequest();
    void answerButtonReachesTheTerminal();
    void screensOpenAndGoBack();

private:
    std::unique_ptr<QProcess> runHookScript(const QByteArray& event, const QProcessEnvironment& extra = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HTTPHookServer> m_server;
    std::unique_ptr<PendingPermissionStore> m_pending;
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<RecordingStandIn> m_osascript;
    std::unique_ptr<ChildProcessRunner> m_runner;
    std::unique_ptr<FakeRunningApplications> m_applications;
    std::unique_ptr<TerminalBridge> m_bridge;
    std::unique_ptr<SessionActions> m_actions;
    std::unique_ptr<MenuBarView> m_view;
    std::unique_ptr<QmlTest> m_qml;
};

void TestPopoverQml::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->path()));
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    m_server = std::make_unique<HTTPHookServer>(0);
    m_pending = std::make_unique<PendingPermissionStore>();
    auto store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db")));
    m_sessions = std::make_unique<SessionManager>(store, LiveProcessChecker::shared());
    m_sessions->loadSessions();
    m_server->setOnPermissionRequest([this](const HookEvent& event, std::shared_ptr<TcpConnection> connection) {
        m_pending->add(event, std::move(connection));
    });
    m_server->setOnEventReceived([this](const HookEvent& event) { m_sessions->handleEvent(event); });
    m_server->start();
    QTRY_VERIFY(m_server->listeningPort() != 0);

    m_osascript = std::make_unique<RecordingStandIn>(m_dir->path(), QStringLiteral("osascript"));
    m_runner = std::make_unique<ChildProcessRunner>(m_osascript->path());
    m_applications = std::make_unique<FakeRunningApplications>();
    m_bridge = std::make_unique<TerminalBridge>(QStringLiteral("/usr/bin/python3"), *m_runner, *m_applications);
    m_actions = std::make_unique<SessionActions>(*m_sessions, *m_pending, *m_bridge);
    m_view = std::make_unique<MenuBarView>(*m_sessions, nullptr);
    TovApp::supplySessionActions(*m_view, *m_actions, *m_pending);
    m_qml = std::make_unique<QmlTest>();
    QVERIFY(m_qml->load(QStringLiteral("MenuBarView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(m_view.get())}},
                        QSize(380, 440)));
}

void TestPopoverQml::cleanup()
{
    m_qml.reset();
    waitUntilIdle(*m_runner);
    m_server->stop();
    m_pending->cancelAll();
    m_server->stopIoThreads();
    m_view.reset();
    m_actions.reset();
    m_bridge.reset();
    m_sessions.reset();
}

std::unique_ptr<QProcess> TestPopoverQml::runHookScript(const QByteArray& event, const QProcessEnvironment& extra)
{
    auto script = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : {QStringLiteral("KITTY_WINDOW_ID"), QStringLiteral("TMUX_PANE"),
                               QStringLiteral("TERM_PROGRAM"), QStringLiteral("ITERM_SESSION_ID")})
        environment.remove(key);
    environment.insert(extra);
    script->setProcessEnvironment(environment);
    script->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"),
                                                      QStringLiteral("--port"),
                                                      QString::number(m_server->listeningPort())});
    script->write(event);
    script->closeWriteChannel();
    return script;
}

void TestPopoverQml::rowAnswersTheHeldRequest_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("behavior");
    QTest::addColumn<bool>("keepsRules");

    QTest::newRow("Allow") << "allowButton" << "allow" << false;
    QTest::newRow("Deny") << "denyButton" << "deny" << false;
    QTest::newRow("Always Allow") << "alwaysAllowButton" << "allow" << true;
}

void TestPopoverQml::rowAnswersTheHeldRequest()
{
    QFETCH(QString, button);
    QFETCH(QString, behavior);
    QFETCH(bool, keepsRules);

    const std::unique_ptr<QProcess> hook = runHookScript(recorded(QStringLiteral("hooks-edit.jsonl"), "PermissionRequest", "held"));
    QTRY_COMPARE(m_qml->items(QStringLiteral("sessionRow")).size(), 1);
    QTRY_VERIFY(m_qml->item(button) && m_qml->item(button)->isVisible());
    QVERIFY(m_qml->click(button));
    QTRY_COMPARE_WITH_TIMEOUT(hook->state(), QProcess::NotRunning, 20000);

    const QJsonObject decision = QJsonDocument::fromJson(hook->readAllStandardOutput())
                                     .object()
                                     .value(QStringLiteral("hookSpecificOutput"))
                                     .toObject()
                                     .value(QStringLiteral("decision"))
                                     .toObject();
    QCOMPARE(decision.value(QStringLiteral("behavior")).toString(), behavior);
    QCOMPARE(decision.contains(QStringLiteral("updatedPermissions")), keepsRules);
    QCOMPARE(m_sessions->findSession(QStringLiteral("held"))->state(), SessionState::working);
}

void TestPopoverQml::answerButtonReachesTheTerminal()
{
    QProcessEnvironment iterm;
    iterm.insert(QStringLiteral("ITERM_SESSION_ID"), QStringLiteral("w0t0p0:ABC-123"));
    const std::unique_ptr<QProcess> hook =
        runHookScript(recorded(QStringLiteral("hooks-question.jsonl"), "PreToolUse", "asking"), iterm);
    QTRY_COMPARE_WITH_TIMEOUT(hook->state(), QProcess::NotRunning, 20000);
    QTRY_VERIFY(m_qml->item(QStringLiteral("optionButton1")));
    QVERIFY(m_qml->click(QStringLiteral("optionButton1")));
    waitUntilIdle(*m_runner);
    const QList<QStringList> calls = m_osascript->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().last(), answerQuestionITermScript(QStringLiteral("ABC-123"), 1));
}

void TestPopoverQml::screensOpenAndGoBack()
{
    QVERIFY(m_qml->item(QStringLiteral("emptyState"))->isVisible());
    QVERIFY(m_qml->click(QStringLiteral("searchButton")));
    QTRY_VERIFY(m_qml->item(QStringLiteral("sessionBrowser")));
    QVERIFY(m_qml->click(QStringLiteral("backButton")));
    QTRY_VERIFY(m_qml->item(QStringLiteral("mainList")));
    QVERIFY(m_qml->click(QStringLiteral("newSessionButton")));
    QTRY_COMPARE(m_view->screen(), QStringLiteral("browser"));
    QVERIFY(!m_view->focusSearchOnAppear());
}

QTEST_MAIN(TestPopoverQml)
#include "tst_popoverqml.moc"
