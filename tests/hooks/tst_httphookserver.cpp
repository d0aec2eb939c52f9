#include "core/debuglog.h"
#include "hooks/httphookserver.h"
#include "hooks/loopbackclient.h"
#include "platform/tcpconnection.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

QByteArray hookPost(const QByteArray& body, quint16 port)
{
    return "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

struct Probe {
    QList<HookEvent> events;
    QStringList order;
    bool allOnMainThread = true;
    std::vector<std::shared_ptr<TcpConnection>> held;
};

} // namespace

class TestHTTPHookServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answers_data();
    void answers();
    void waitsForTheWholeBody_data();
    void waitsForTheWholeBody();
    void holdsPermissionRequestForItsOwner();
    void secondStartReplacesTheListener();
    void takenPortIsRetriedUntilFree();
    void stopDuringRestartWaitStaysStopped();
    void idlePeersCannotLockOutTheHookScript();
    void slowPeerIsClosedAtTheDeadline();

private:
    // A server on a port the system picks, listening, whose callbacks record into `probe`.
    std::unique_ptr<HTTPHookServer> startedServer(Probe& probe, HTTPHookServer::Limits limits = {},
                                                  bool holdPermissionRequests = false);
    int logLines(const QString& text) const { return debugLogLinesContaining(debugLogPath(), text); }

    QTemporaryDir m_dataHome;
};

void TestHTTPHookServer::initTestCase()
{
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    debugLog(QStringLiteral("test started"));
    QVERIFY(debugLogPath().startsWith(m_dataHome.path()));
}

std::unique_ptr<HTTPHookServer> TestHTTPHookServer::startedServer(Probe& probe, HTTPHookServer::Limits limits,
                                                                  bool holdPermissionRequests)
{
    auto server = std::make_unique<HTTPHookServer>(0, limits);
    server->setOnEventReceived([&probe](const HookEvent& event) {
        probe.allOnMainThread &= QThread::currentThread() == qApp->thread();
        probe.events.append(event);
        probe.order.append(QStringLiteral("event"));
    });
    if (holdPermissionRequests)
        server->setOnPermissionRequest([&probe](const HookEvent&, std::shared_ptr<TcpConnection> connection) {
            probe.allOnMainThread &= QThread::currentThread() == qApp->thread();
            probe.held.push_back(std::move(connection));
            probe.order.append(QStringLiteral("permission"));
        });
    server->start();
    if (!QTest::qWaitFor([&] { return server->isRunning(); }))
        return nullptr;
    return server;
}

void TestHTTPHookServer::answers_data()
{
    QTest::addColumn<QByteArray>("request"); // %PORT% stands for the server's port
    QTest::addColumn<bool>("halfClose");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("events");
    QTest::addColumn<QString>("logged");

    const QByteArray host = "Host: 127.0.0.1:%PORT%\r\n";
    const QByteArray ok = "HTTP/1.1 200 OK";
    auto post = [&](const QByteArray& json) {
        return "POST /hook HTTP/1.1\r\n" + host + "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    };

    QTest::newRow("health") << "GET /health HTTP/1.1\r\n" + host + "\r\n" << false << ok << QByteArray(R"({"status":"ok"})")
                            << 0 << QString();
    QTest::newRow("unknown path") << "GET / HTTP/1.1\r\n" + host + "\r\n" << false << QByteArray("HTTP/1.1 404 Not Found")
                                  << QByteArray(R"({"error":"not found"})") << 0 << QString();
    QTest::newRow("event") << post(R"({"session_id":"s-event","hook_event_name":"Stop"})") << false << ok
                           << QByteArray("{}") << 1 << "HTTPHookServer: received Stop for session s-event";
    QTest::newRow("bad JSON") << post(R"({"session_id":)") << false << ok << QByteArray("{}") << 0
                              << "HTTPHookServer: failed to decode JSON: ";
    QTest::newRow("unknown event name") << post(R"({"session_id":"a","hook_event_name":"Bogus"})") << false << ok
                                        << QByteArray("{}") << 0 << "HTTPHookServer: failed to decode JSON: ";
    QTest::newRow("permission request with nobody to hold it")
        << post(R"({"session_id":"s-unheld","hook_event_name":"PermissionRequest","tool_name":"Bash"})") << false << ok
        << QByteArray("{}") << 1 << QString();
    QTest::newRow("AskUserQuestion allowed at once")
        << post(R"({"session_id":"s-ask","hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion"})") << false
        << ok << QByteArray(R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})")
        << 1 << QString();
    QTest::newRow("not UTF-8, then half-close") << "POST /hook HTTP/1.1\r\n" + host + "\r\n{\"a\":\"\xff\"}" << true
                                                << QByteArray("HTTP/1.1 400 Bad Request")
                                                << QByteArray(R"({"error":"bad request"})") << 0 << QString();
    QTest::newRow("half-close before the blank line") << "POST /hook HTTP/1.1\r\n" + host << true
                                                      << QByteArray("HTTP/1.1 400 Bad Request")
                                                      << QByteArray(R"({"error":"no body"})") << 0 << QString();
    QTest::newRow("Content-Length without its space is not waited for")
        << "POST /hook HTTP/1.1\r\n" + host + "Content-Length:20\r\n\r\n" << false << ok << QByteArray("{}") << 0
        << QString();
    QTest::newRow("Content-Length with a trailing space is not waited for")
        << "POST /hook HTTP/1.1\r\n" + host + "Content-Length: 20 \r\n\r\n" << false << ok << QByteArray("{}") << 0
        << QString();
    QTest::newRow("browser page (Origin)") << "POST /hook HTTP/1.1\r\n" + host + "Origin: http://example.com\r\n"
                                              "Content-Length: 2\r\n\r\n{}"
                                           << false << QByteArray("HTTP/1.1 403 Forbidden")
                                           << QByteArray(R"({"error":"forbidden"})") << 0
                                           << "HTTPHookServer: refused request with Origin http://example.com";
    QTest::newRow("foreign Host (DNS rebinding)")
        << QByteArray("GET /health HTTP/1.1\r\nHost: attacker.example:%PORT%\r\n\r\n") << false
        << QByteArray("HTTP/1.1 403 Forbidden") << QByteArray(R"({"error":"forbidden"})") << 0
        << "HTTPHookServer: refused request with Host attacker.example:";
    QTest::newRow("Host on another port") << QByteArray("GET /health HTTP/1.1\r\nHost: localhost:1\r\n\r\n") << false
                                          << QByteArray("HTTP/1.1 403 Forbidden")
                                          << QByteArray(R"({"error":"forbidden"})") << 0 << QString();
    QTest::newRow("no Host") << QByteArray("GET /health HTTP/1.1\r\n\r\n") << false
                             << QByteArray("HTTP/1.1 403 Forbidden") << QByteArray(R"({"error":"forbidden"})") << 0
                             << QString();
    QTest::newRow("Host localhost") << QByteArray("GET /health HTTP/1.1\r\nhost: LocalHost:%PORT%\r\n\r\n") << false
                                    << ok << QByteArray(R"({"status":"ok"})") << 0 << QString();
    QTest::newRow("Host [::1]") << QByteArray("GET /health HTTP/1.1\r\nHost: [::1]:%PORT%\r\n\r\n") << false << ok
                                << QByteArray(R"({"status":"ok"})") << 0 << QString();
    QTest::newRow("announced body over the limit")
        << "POST /hook HTTP/1.1\r\n" + host + "Content-Length: 70000\r\n\r\n{" << false
        << QByteArray("HTTP/1.1 413 Payload Too Large") << QByteArray(R"({"error":"too large"})") << 0 << QString();
    QTest::newRow("header block over the limit") << "GET /health HTTP/1.1\r\n" + host + "X: " + QByteArray(70000, 'a')
                                                 << false << QByteArray("HTTP/1.1 413 Payload Too Large")
                                                 << QByteArray(R"({"error":"too large"})") << 0 << QString();
}

void TestHTTPHookServer::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, halfClose);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, body);
    QFETCH(int, events);
    QFETCH(QString, logged);

    Probe probe;
    HTTPHookServer::Limits limits;
    limits.maximumRequestSize = 64 * 1024;
    const auto server = startedServer(probe, limits);
    QVERIFY(server);
    const QByteArray port = QByteArray::number(server->listeningPort());
    const int loggedBefore = logged.isEmpty() ? 0 : logLines(logged);

    LoopbackClient client(server->listeningPort());
    QVERIFY(client.send(request.replace("%PORT%", port)));
    if (halfClose)
        client.halfClose();
    QTRY_VERIFY(client.finished());
    QCOMPARE(client.statusLine(), statusLine);
    QCOMPARE(client.body(), body);
    QVERIFY(client.received().contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    QTRY_COMPARE(probe.events.size(), events);
    QVERIFY(probe.allOnMainThread);
    if (!logged.isEmpty())
        QTRY_COMPARE(logLines(logged), loggedBefore + 1);
}

void TestHTTPHookServer::waitsForTheWholeBody_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces"); // sent one after the other; %PORT% is the server's port

    // "é" is two bytes: the Content-Length counts bytes, and a piece may end inside a character.
    const QByteArray body = R"({"session_id":"s-pieces","hook_event_name":"UserPromptSubmit","prompt":"caf)"
                            "\xc3\xa9" R"( au lait"})";
    const QByteArray length = QByteArray::number(body.size());
    const QByteArray host = "Host: 127.0.0.1:%PORT%\r\n";
    const qsizetype split = body.indexOf('\xc3') + 1;

    QTest::newRow("Content-Length first") << QList<QByteArray>{
        "POST /hook HTTP/1.1\r\nContent-Length: " + length + "\r\n" + host + "\r\n" + body.left(10), body.mid(10)};
    QTest::newRow("Content-Length in the middle") << QList<QByteArray>{
        "POST /hook HTTP/1.1\r\n" + host + "Content-Length: " + length + "\r\nAccept: */*\r\n\r\n", body.left(split),
        body.mid(split)};
    QTest::newRow("Content-Length last, lower case") << QList<QByteArray>{
        "POST /hook HTTP/1.1\r\n" + host + "content-length: " + length + "\r\n\r\n" + body.left(split), body.mid(split)};
    QTest::newRow("blank line split across pieces") << QList<QByteArray>{
        "POST /hook HTTP/1.1\r\n" + host + "CONTENT-LENGTH: " + length + "\r\n\r", "\n" + body.left(3), body.mid(3, 20),
        body.mid(23)};
}

void TestHTTPHookServer::waitsForTheWholeBody()
{
    QFETCH(QList<QByteArray>, pieces);
    Probe probe;
    const auto server = startedServer(probe);
    QVERIFY(server);

    LoopbackClient client(server->listeningPort());
    for (QByteArray piece : pieces) {
        QVERIFY(client.send(piece.replace("%PORT%", QByteArray::number(server->listeningPort()))));
        QTest::qWait(30); // let each piece arrive on its own
    }
    QTRY_VERIFY(client.finished());
    QCOMPARE(client.body(), QByteArray("{}"));
    // Had the request been handled before its last piece, its body would not decode and no event would come.
    QTRY_COMPARE(probe.events.size(), 1);
    QCOMPARE(probe.events.first().prompt, QStringLiteral("café au lait"));
}

void TestHTTPHookServer::holdsPermissionRequestForItsOwner()
{
    Probe probe;
    const auto server = startedServer(probe, {}, true);
    QVERIFY(server);

    LoopbackClient client(server->listeningPort());
    QVERIFY(client.send(hookPost(R"({"session_id":"s-held","hook_event_name":"PermissionRequest","tool_name":"Bash"})",
                                 server->listeningPort())));
    QTRY_COMPARE(probe.order, (QStringList{QStringLiteral("permission"), QStringLiteral("event")}));
    QVERIFY(probe.allOnMainThread);
    QCOMPARE(probe.events.first().toolName, QStringLiteral("Bash"));
    QCOMPARE(probe.held.size(), size_t(1));

    // Whatever the owner writes is the whole answer: the server wrote nothing before it. The
    // Content-Length counts the bytes of "é".
    HTTPHookServer::sendResponse(probe.held.front(), QStringLiteral("200 OK"), QStringLiteral(R"({"m":"é"})"));
    QTRY_VERIFY(client.finished());
    QCOMPARE(client.received(), QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n"
                                           "Connection: close\r\n\r\n{\"m\":\"\xc3\xa9\"}"));
    QTRY_COMPARE(probe.held.front()->state(), TcpConnection::State::cancelled);

    // A question is allowed at once even with an owner for held requests, which never sees it.
    LoopbackClient question(server->listeningPort());
    QVERIFY(question.send(hookPost(
        R"({"session_id":"s-held","hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion"})",
        server->listeningPort())));
    QTRY_VERIFY(question.finished());
    QCOMPARE(question.body(),
             QByteArray(R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})"));
    QTRY_COMPARE(probe.order, (QStringList{QStringLiteral("permission"), QStringLiteral("event"), QStringLiteral("event")}));
    QCOMPARE(probe.held.size(), size_t(1));
}

void TestHTTPHookServer::secondStartReplacesTheListener()
{
    const quint16 port = freeLoopbackPort();
    const int failuresBefore = logLines(QStringLiteral("HTTPHookServer: failed: "));
    HTTPHookServer server(port);
    server.start();
    server.start();
    QTRY_VERIFY(server.isRunning());
    LoopbackClient client(port);
    QVERIFY(client.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n"));
    QTRY_VERIFY(client.finished());
    QCOMPARE(client.body(), QByteArray(R"({"status":"ok"})"));
    // Had the first listener still held the port, the second would have failed to bind.
    QCOMPARE(logLines(QStringLiteral("HTTPHookServer: failed: ")), failuresBefore);

    server.stop();
    QVERIFY(!server.isRunning());
    QTRY_VERIFY(!LoopbackClient(port).isConnected());
    server.start(); // stop then start at once: the new listener waits for the old one's port
    QTRY_VERIFY(server.isRunning());
    QCOMPARE(logLines(QStringLiteral("HTTPHookServer: failed: ")), failuresBefore);
}

void TestHTTPHookServer::takenPortIsRetriedUntilFree()
{
    const quint16 port = freeLoopbackPort();
    PortSquatter squatter(port);
    QVERIFY(squatter.isListening());
    HTTPHookServer::Limits limits;
    limits.restartDelay = std::chrono::milliseconds(100);
    HTTPHookServer server(port, limits);
    server.start(); // does not throw: the taken port shows as a failed listener
    const QString failure = QStringLiteral("HTTPHookServer: failed: Address already in use — retrying in 0.1s");
    QTRY_VERIFY(logLines(failure) >= 2); // failed, retried, failed again
    QVERIFY(!server.isRunning());

    squatter.release();
    QTRY_VERIFY(server.isRunning());
    QCOMPARE(server.listeningPort(), port);
    QVERIFY(logLines(QStringLiteral("HTTPHookServer: listening on port ") + QString::number(port)) >= 1);
}

void TestHTTPHookServer::stopDuringRestartWaitStaysStopped()
{
    const quint16 port = freeLoopbackPort();
    PortSquatter squatter(port);
    HTTPHookServer::Limits limits;
    limits.restartDelay = std::chrono::milliseconds(200);
    HTTPHookServer server(port, limits);
    const QString failure = QStringLiteral("HTTPHookServer: failed: Address already in use — retrying in 0.2s");
    const int failuresBefore = logLines(failure);
    server.start();
    QTRY_COMPARE(logLines(failure), failuresBefore + 1);
    server.stop();
    squatter.release();

    QTest::qWait(600); // well past the restart that was scheduled
    QVERIFY(!server.isRunning());
    QCOMPARE(server.listeningPort(), quint16(0));
    QVERIFY(!LoopbackClient(port).isConnected());
    QCOMPARE(logLines(failure), failuresBefore + 1);
}

void TestHTTPHookServer::idlePeersCannotLockOutTheHookScript()
{
    Probe probe;
    HTTPHookServer::Limits limits;
    limits.maximumWaitingConnections = 2;
    const auto server = startedServer(probe, limits, true);
    QVERIFY(server);
    const quint16 port = server->listeningPort();

    // Held permission requests do not count as waiting.
    LoopbackClient heldA(port), heldB(port);
    QVERIFY(heldA.send(hookPost(R"({"session_id":"s-cap","hook_event_name":"PermissionRequest"})", port)));
    QVERIFY(heldB.send(hookPost(R"({"session_id":"s-cap","hook_event_name":"PermissionRequest"})", port)));
    QTRY_COMPARE(probe.held.size(), size_t(2));

    LoopbackClient idleOldest(port), idleNewer(port);
    QVERIFY(idleOldest.send("POST /hook HTTP/1.1\r\n"));
    QVERIFY(idleNewer.send("POST /hook HTTP/1.1\r\n"));
    QTest::qWait(50); // both accepted before the hook script comes

    LoopbackClient hookScript(port);
    QVERIFY(hookScript.send(hookPost(R"({"session_id":"s-cap","hook_event_name":"Stop"})", port)));
    QTRY_VERIFY(hookScript.finished());
    QCOMPARE(hookScript.body(), QByteArray("{}"));
    QTRY_VERIFY(idleOldest.finished());
    QVERIFY(idleOldest.received().isEmpty());
    QVERIFY(!idleNewer.finished());
    QVERIFY(!heldA.finished());
    QVERIFY(!heldB.finished());
}

void TestHTTPHookServer::slowPeerIsClosedAtTheDeadline()
{
    Probe probe;
    HTTPHookServer::Limits limits;
    limits.requestDeadline = std::chrono::milliseconds(200);
    const auto server = startedServer(probe, limits);
    QVERIFY(server);

    LoopbackClient slow(server->listeningPort());
    QVERIFY(slow.send("POST /hook HTTP/1.1\r\nContent-Length: 100\r\n\r\n{"));
    QTRY_VERIFY(slow.finished());
    QVERIFY(slow.received().isEmpty());
    QCOMPARE(probe.events.size(), 0);
}

QTEST_MAIN(TestHTTPHookServer)
#include "tst_httphookserver.moc"
