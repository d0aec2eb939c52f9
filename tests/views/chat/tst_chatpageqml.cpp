#include "app/tovapp.h"
#include "control/sessionactions.h"
#include "control/tst_terminalbridge_support.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/chat/chatviewmodel.h"
#include "views/popover/menubarview.h"
#include "views/qmltest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

namespace {

// Claude Code's recorded event of that name, for this session and this transcript.
QByteArray recorded(const QByteArray& eventName, const QString& sessionID, const QString& transcriptPath)
{
    QFile fixture(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/hooks-edit.jsonl"));
    if (!fixture.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : fixture.readAll().split('\n')) {
        if (!line.contains("\"hook_event_name\":\"" + eventName + '"'))
            continue;
        QJsonObject event = QJsonDocument::fromJson(line).object();
        event.insert(QStringLiteral("session_id"), sessionID);
        event.insert(QStringLiteral("transcript_path"), transcriptPath);
        return QJsonDocument(event).toJson(QJsonDocument::Compact);
    }
    return {};
}

QByteArray transcriptLine(const QString& role, const QString& uuid, const QString& text)
{
    const QJsonValue content = role == QLatin1String("user")
        ? QJsonValue(text)
        : QJsonValue(QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}});
    const QJsonObject record{{"type", role}, {"uuid", uuid}, {"message", QJsonObject{{"role", role}, {"content", content}}}};
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// The chat page in the real popover, offscreen, over a real hook server, registry and permission store:
// a session that Claude Code's recorded events announce through the real hook script, its transcript a
// real file that grows while the page is shown, and its held permission request answered by the card.
class TestChatPageQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void growingTranscriptAndHeldRequest();
    void anotherSessionKeepsThePage();

private:
    std::unique_ptr<QProcess> runHookScript(const QByteArray& event);
    bool appendToTranscript(const QByteArray& bytes, const QString& name = QStringLiteral("transcript.jsonl"));
    QString transcriptPath(const QString& name = QStringLiteral("transcript.jsonl")) const { return m_dir->filePath(name); }
    // The session once the hook script has reported its prompt, its transcript at that path.
    TovSession* startSession(const QString& id, const QString& transcriptPath);
    // Clicks the permission card's Allow once the session's request is held; the behaviour the hook
    // script was answered with.
    QString allowOnTheCard(QProcess& request);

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

void TestChatPageQml::init()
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

void TestChatPageQml::cleanup()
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

std::unique_ptr<QProcess> TestChatPageQml::runHookScript(const QByteArray& event)
{
    auto script = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : {QStringLiteral("KITTY_WINDOW_ID"), QStringLiteral("TMUX_PANE"),
                               QStringLiteral("TERM_PROGRAM"), QStringLiteral("ITERM_SESSION_ID")})
        environment.remove(key);
    script->setProcessEnvironment(environment);
    script->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"),
                                                      QStringLiteral("--port"),
                                                      QString::number(m_server->listeningPort())});
    script->write(event);
    script->closeWriteChannel();
    return script;
}

bool TestChatPageQml::appendToTranscript(const QByteArray& bytes, const QString& name)
{
    QFile file(transcriptPath(name));
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

TovSession* TestChatPageQml::startSession(const QString& id, const QString& transcriptPath)
{
    const std::unique_ptr<QProcess> start = runHookScript(recorded("UserPromptSubmit", id, transcriptPath));
    if (!QTest::qWaitFor([&] { return start->state() == QProcess::NotRunning; }, 20000))
        return nullptr;
    QTest::qWaitFor([&] { return m_sessions->findSession(id) != nullptr; }, 5000);
    return m_sessions->findSession(id);
}

QString TestChatPageQml::allowOnTheCard(QProcess& request)
{
    const bool shown = QTest::qWaitFor(
        [this] {
            QQuickItem* card = m_qml->item(QStringLiteral("permissionCard"));
            return card && card->isVisible();
        },
        20000);
    if (!shown || !m_qml->click(QStringLiteral("allowButton")))
        return QString();
    QTest::qWaitFor([&] { return request.state() == QProcess::NotRunning; }, 20000);
    return QJsonDocument::fromJson(request.readAllStandardOutput())
        .object()
        .value(QStringLiteral("hookSpecificOutput"))
        .toObject()
        .value(QStringLiteral("decision"))
        .toObject()
        .value(QStringLiteral("behavior"))
        .toString();
}

void TestChatPageQml::growingTranscriptAndHeldRequest()
{
    const QString id = QStringLiteral("chat-page-session");
    QVERIFY(appendToTranscript(transcriptLine("user", "u1", "Create hello.py")));
    TovSession* session = startSession(id, transcriptPath());
    QVERIFY(session);

    m_view->openChat(session);
    QTRY_VERIFY(m_qml->item(QStringLiteral("chatView")));
    ChatViewModel* chat = m_view->chat();
    QCOMPARE(chat->session(), session);
    QQuickItem* list = m_qml->item(QStringLiteral("transcriptList"));
    QVERIFY(list);
    QTRY_COMPARE(list->property("count").toInt(), 1);

    // The agent writes its answer while the page is shown, the last line in two pieces.
    const QByteArray answer = transcriptLine("assistant", "a1", "I will write it now.");
    QSignalSpy refreshed(chat, &ChatViewModel::transcriptRefreshed);
    QVERIFY(appendToTranscript(answer.left(answer.size() / 2)));
    QVERIFY(refreshed.wait(5000));
    QCOMPARE(chat->messages()->messages().size(), 1);
    QVERIFY(appendToTranscript(answer.mid(answer.size() / 2)));
    QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 2, 5000);
    QCOMPARE(chat->messages()->messages().last().text, QStringLiteral("I will write it now."));

    // The agent asks for permission: the card's Allow answers the request the hook script holds.
    const std::unique_ptr<QProcess> request = runHookScript(recorded("PermissionRequest", id, transcriptPath()));
    QCOMPARE(allowOnTheCard(*request), QStringLiteral("allow"));
    QCOMPARE(session->state(), SessionState::working);
    QTRY_VERIFY(!m_qml->item(QStringLiteral("permissionCard"))->isVisible());
}

void TestChatPageQml::anotherSessionKeepsThePage()
{
    // The popover hands the shown page another session (a launched session taking its placeholder's
    // place): the page is not built again, what the user typed and sent stays, and its actions reach the
    // new session.
    QVERIFY(appendToTranscript(transcriptLine("user", "p1", "Start the server"), QStringLiteral("placeholder.jsonl")));
    QVERIFY(appendToTranscript(transcriptLine("user", "l1", "Start the server"), QStringLiteral("launched.jsonl")));
    TovSession* placeholder = startSession(QStringLiteral("placeholder"), transcriptPath(QStringLiteral("placeholder.jsonl")));
    TovSession* launched = startSession(QStringLiteral("launched"), transcriptPath(QStringLiteral("launched.jsonl")));
    QVERIFY(placeholder && launched);

    m_view->openChat(placeholder);
    QTRY_VERIFY(m_qml->item(QStringLiteral("chatView")));
    const QPointer<QQuickItem> page = m_qml->item(QStringLiteral("chatView"));
    ChatViewModel* chat = m_view->chat();
    QTRY_COMPARE(chat->messages()->count(), 1);
    chat->setTypedText(QStringLiteral("draft"));
    chat->send(QStringLiteral("and open it"));

    m_view->openChat(launched);
    QCOMPARE(chat->session(), launched);
    QVERIFY(page);
    QCOMPARE(m_qml->item(QStringLiteral("chatView")), page.data());
    QCOMPARE(chat->typedText(), QStringLiteral("draft"));
    // The next tick reads the launched session's transcript; the sent text stays behind it until there.
    QVERIFY(appendToTranscript(transcriptLine("assistant", "l2", "Running."), QStringLiteral("launched.jsonl")));
    QTRY_COMPARE_WITH_TIMEOUT(chat->messages()->count(), 3, 5000);
    QCOMPARE(chat->messages()->messages().at(1).text, QStringLiteral("Running."));
    QCOMPARE(chat->messages()->messages().last().text, QStringLiteral("and open it"));

    const std::unique_ptr<QProcess> request =
        runHookScript(recorded("PermissionRequest", QStringLiteral("launched"), transcriptPath(QStringLiteral("launched.jsonl"))));
    QCOMPARE(allowOnTheCard(*request), QStringLiteral("allow"));
    QCOMPARE(launched->state(), SessionState::working);
}

QTEST_MAIN(TestChatPageQml)
#include "tst_chatpageqml.moc"
