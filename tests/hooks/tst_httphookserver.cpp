/*
 * Exercises HTTPHookServer end to end over the loopback interface. Each test starts a server,
 * talks to it through LoopbackClient or raw sockets, and checks the status line, the body, the
 * events its callbacks deliver and the lines it writes to the debug log. The callbacks installed
 * by startedServer write into a Probe that the test owns, so the probe is declared before the
 * server and outlives it. The debug log is redirected into a temporary directory in initTestCase.
 * Because every row and test writes to that one log, log checks compare a count taken before the
 * action with the count after it. Limits are shrunk per test (deadline, restart delay, buffered
 * bytes, waiting connections) so that timing and bound cases are reached quickly.
 */
#include "core/debuglog.h"
#include "hooks/hookscriptprocess.h"
#include "hooks/httphookserver.h"
#include "hooks/loopbackclient.h"
#include "platform/tcpconnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>

namespace {

QByteArray hookPost(const QByteArray& body, quint16 port)
{
    return "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Collects what the server's callbacks see, for the test to assert on afterwards.
struct Probe {
    // Every decoded event, in arrival order.
    QList<HookEvent> events;
    // One entry, "event" or "permission", per callback call, to check which callback runs first
    // for a request.
    QStringList order;
    // Cleared by any callback that runs off the application's main thread, since callbacks are
    // expected to be delivered there.
    bool allOnMainThread = true;
    // Owns held permission-request connections, so they stay open until the test answers or drops
    // them.
    std::vector<std::shared_ptr<TcpConnection>> held;
};

} // namespace

// Qt Test runs each private slot as a test. It calls a slot's _data companion first to build that
// slot's rows.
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
    void bodyLimit_data();
    void bodyLimit();
    void bufferedBytesAreBounded();
    void hookScriptFitsItsEventsToTheLimit();
    void refusesPeersOfOtherUsers();
    void keepsAcceptingWhenOutOfDescriptors();

private:
    // A server on a port the system picks, listening, whose callbacks record into `probe`.
    std::unique_ptr<HTTPHookServer> startedServer(Probe& probe, HTTPHookServer::Limits limits = {},
                                                  bool holdPermissionRequests = false);
    // Counts the debug log's lines containing text. Tests compare counts rather than absolute
    // values because earlier rows and tests write to the same log.
    int logLines(const QString& text) const { return debugLogLinesContaining(debugLogPath(), text); }

    // Used as XDG_DATA_HOME and removed with the test object, so the debug log does not land in
    // the user's real data directory.
    QTemporaryDir m_dataHome;
};

void TestHTTPHookServer::initTestCase()
{
    // Must come before the first debugLog call so the log path resolves inside the temporary
    // directory; the check below confirms it did.
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    debugLog(QStringLiteral("test started"));
    QVERIFY(debugLogPath().startsWith(m_dataHome.path()));
}

std::unique_ptr<HTTPHookServer> TestHTTPHookServer::startedServer(Probe& probe, HTTPHookServer::Limits limits,
                                                                  bool holdPermissionRequests)
{
    // Port 0 lets the system choose; listeningPort reports the real port once the server runs.
    auto server = std::make_unique<HTTPHookServer>(0, limits);
    // Captures probe by reference, so the server must be destroyed first; the tests declare the
    // server after the probe, which reverses destruction order accordingly.
    server->setOnEventReceived([&probe](const HookEvent& event) {
        probe.allOnMainThread &= QThread::currentThread() == qApp->thread();
        probe.events.append(event);
        probe.order.append(QStringLiteral("event"));
    });
    // Without an owner, the server answers permission requests itself with "{}" (see the answers
    // rows), so only tests that want to hold them install this.
    if (holdPermissionRequests)
        server->setOnPermissionRequest([&probe](const HookEvent&, std::shared_ptr<TcpConnection> connection) {
            probe.allOnMainThread &= QThread::currentThread() == qApp->thread();
            // Moving the connection into held keeps it alive and leaves the client waiting for an
            // answer.
            probe.held.push_back(std::move(connection));
            probe.order.append(QStringLiteral("permission"));
        });
    server->start();
    // Starting is asynchronous. Returning nullptr on timeout lets callers fail through QVERIFY
    // instead of using a half-started server.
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

    // %PORT% is replaced in answers, because the port is only known once the server is running.
    const QByteArray host = "Host: 127.0.0.1:%PORT%\r\n";
    const QByteArray ok = "HTTP/1.1 200 OK";
    // A POST whose Content-Length matches json, so the body is handled as soon as it has arrived.
    auto post = [&](const QByteArray& json) {
        return "POST /hook HTTP/1.1\r\n" + host + "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    };

    QTest::newRow("health") << "GET /health HTTP/1.1\r\n" + host + "\r\n" << false << ok << QByteArray(R"({"status":"ok"})")
                            << 0 << QString();
    QTest::newRow("unknown path") << "GET / HTTP/1.1\r\n" + host + "\r\n" << false << QByteArray("HTTP/1.1 404 Not Found")
                                  << QByteArray(R"({"error":"not found"})") << 0 << QString();
    QTest::newRow("event") << post(R"({"session_id":"5e55105a-0000-4000-8000-00000000e7e7","hook_event_name":"Stop"})") << false << ok
                           << QByteArray("{}") << 1 << "HTTPHookServer: received Stop for session 5e55105a-0000-4000-8000-00000000e7e7";
    // Malformed JSON and an unknown hook_event_name both log the same decode failure and deliver
    // no event, yet are still answered 200 with "{}".
    QTest::newRow("bad JSON") << post(R"({"session_id":)") << false << ok << QByteArray("{}") << 0
                              << "HTTPHookServer: failed to decode JSON: ";
    QTest::newRow("unknown event name") << post(R"({"session_id":"a","hook_event_name":"Bogus"})") << false << ok
                                        << QByteArray("{}") << 0 << "HTTPHookServer: failed to decode JSON: ";
    // With no permission owner installed, the request is still reported as an event and answered
    // "{}" at once.
    QTest::newRow("permission request with nobody to hold it")
        << post(R"({"session_id":"5e55105a-0000-4000-8000-000000000001","hook_event_name":"PermissionRequest","tool_name":"Bash"})") << false << ok
        << QByteArray("{}") << 1 << QString();
    QTest::newRow("AskUserQuestion allowed at once")
        << post(R"({"session_id":"5e55105a-0000-4000-8000-000000000002","hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion"})") << false
        << ok << QByteArray(R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})")
        << 1 << QString();
    // No Content-Length, so the body runs until the half-close; its 0xff byte is not valid UTF-8,
    // so the answer is 400.
    QTest::newRow("not UTF-8, then half-close") << "POST /hook HTTP/1.1\r\n" + host + "\r\n{\"a\":\"\xff\"}" << true
                                                << QByteArray("HTTP/1.1 400 Bad Request")
                                                << QByteArray(R"({"error":"bad request"})") << 0 << QString();
    // No byte to come can make it UTF-8: answered at once, not at the deadline, the connection still open.
    QTest::newRow("body not UTF-8, connection left open")
        << post("{\"session_id\":\"\xc0\xaf\"}") << false << QByteArray("HTTP/1.1 400 Bad Request")
        << QByteArray(R"({"error":"bad request"})") << 0 << QString();
    // The stream ends before the header block is finished, so no body can follow; the answer is
    // 400 "no body" instead of waiting for the deadline.
    QTest::newRow("half-close before the blank line") << "POST /hook HTTP/1.1\r\n" + host << true
                                                      << QByteArray("HTTP/1.1 400 Bad Request")
                                                      << QByteArray(R"({"error":"no body"})") << 0 << QString();
    // A header spelled this way is not recognised as Content-Length, so the request is treated as
    // having no body: 200 "{}" and no event, instead of waiting for 20 bytes.
    QTest::newRow("Content-Length without its space is not waited for")
        << "POST /hook HTTP/1.1\r\n" + host + "Content-Length:20\r\n\r\n" << false << ok << QByteArray("{}") << 0
        << QString();
    QTest::newRow("Content-Length with a trailing space is not waited for")
        << "POST /hook HTTP/1.1\r\n" + host + "Content-Length: 20 \r\n\r\n" << false << ok << QByteArray("{}") << 0
        << QString();
    // An Origin header marks a request from a browser page; it is refused with 403 and logged.
    QTest::newRow("browser page (Origin)") << "POST /hook HTTP/1.1\r\n" + host + "Origin: http://example.com\r\n"
                                              "Content-Length: 2\r\n\r\n{}"
                                           << false << QByteArray("HTTP/1.1 403 Forbidden")
                                           << QByteArray(R"({"error":"forbidden"})") << 0
                                           << "HTTPHookServer: refused request with Origin http://example.com";
    // A Host with another name is refused even with the right port. The expected log text stops at
    // the colon because the port varies.
    QTest::newRow("foreign Host (DNS rebinding)")
        << QByteArray("GET /health HTTP/1.1\r\nHost: attacker.example:%PORT%\r\n\r\n") << false
        << QByteArray("HTTP/1.1 403 Forbidden") << QByteArray(R"({"error":"forbidden"})") << 0
        << "HTTPHookServer: refused request with Host attacker.example:";
    // Port 1 differs from the server's port, so even localhost is refused.
    QTest::newRow("Host on another port") << QByteArray("GET /health HTTP/1.1\r\nHost: localhost:1\r\n\r\n") << false
                                          << QByteArray("HTTP/1.1 403 Forbidden")
                                          << QByteArray(R"({"error":"forbidden"})") << 0 << QString();
    QTest::newRow("no Host") << QByteArray("GET /health HTTP/1.1\r\n\r\n") << false
                             << QByteArray("HTTP/1.1 403 Forbidden") << QByteArray(R"({"error":"forbidden"})") << 0
                             << QString();
    // Header name and host value are matched regardless of case: "host" with "LocalHost" is
    // accepted.
    QTest::newRow("Host localhost") << QByteArray("GET /health HTTP/1.1\r\nhost: LocalHost:%PORT%\r\n\r\n") << false
                                    << ok << QByteArray(R"({"status":"ok"})") << 0 << QString();
    QTest::newRow("Host [::1]") << QByteArray("GET /health HTTP/1.1\r\nHost: [::1]:%PORT%\r\n\r\n") << false << ok
                                << QByteArray(R"({"status":"ok"})") << 0 << QString();
    // Ids reach "claude --resume" and file names: only the agent's own form (a UUID) is taken.
    QTest::newRow("session id in capitals")
        << post(R"({"session_id":"5E55105A-0000-4000-8000-00000000ABCD","hook_event_name":"Stop"})") << false << ok
        << QByteArray("{}") << 1 << QString();
    // An id shaped like a command-line option is refused and logged with no event, although the
    // answer is still 200 "{}".
    QTest::newRow("session id taken for an option")
        << post(R"({"session_id":"--dangerously-skip-permissions","hook_event_name":"SessionEnd"})") << false << ok
        << QByteArray("{}") << 0 << "HTTPHookServer: refused session id --dangerously-skip-permissions";
    QTest::newRow("session id with a quote")
        << post(R"({"session_id":"5e55105a-0000-4000-8000-0000000'; ls","hook_event_name":"Stop"})") << false << ok
        << QByteArray("{}") << 0 << "HTTPHookServer: refused session id 5e55105a-0000-4000-8000-0000000'; ls";
    // One hex digit beyond the UUID form is refused, so the id must match in length as well as in
    // its start.
    QTest::newRow("session id one character too long")
        << post(R"({"session_id":"5e55105a-0000-4000-8000-00000000e7e70","hook_event_name":"Stop"})") << false << ok
        << QByteArray("{}") << 0 << "HTTPHookServer: refused session id 5e55105a-0000-4000-8000-00000000e7e70";
    // The announced 70000 exceeds the 64 KiB (65536) maximumBodySize set in answers, so 413
    // arrives after only "{" of the body has been sent.
    QTest::newRow("announced body over the limit")
        << "POST /hook HTTP/1.1\r\n" + host + "Content-Length: 70000\r\n\r\n{" << false
        << QByteArray("HTTP/1.1 413 Payload Too Large") << QByteArray(R"({"error":"too large"})") << 0 << QString();
    // 70000 header bytes with no blank line exceed the same limit, so the server answers 413
    // without waiting for the header block to end.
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
    // 65536 bytes, the bound the two "over the limit" rows are measured against.
    limits.maximumBodySize = 64 * 1024;
    const auto server = startedServer(probe, limits);
    QVERIFY(server);
    const QByteArray port = QByteArray::number(server->listeningPort());
    // Counted before the request because the log accumulates across rows; only rows that expect a
    // line check it.
    const int loggedBefore = logged.isEmpty() ? 0 : logLines(logged);

    LoopbackClient client(server->listeningPort());
    // replace rewrites request in place; it is this row's fetched copy, so other rows are
    // untouched.
    QVERIFY(client.send(request.replace("%PORT%", port)));
    if (halfClose)
        client.halfClose();
    QTRY_VERIFY(client.finished());
    QCOMPARE(client.statusLine(), statusLine);
    QCOMPARE(client.body(), body);
    // Each answer, errors included, carries a Content-Length equal to its body's byte count.
    QVERIFY(client.received().contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    // Waited for because events reach the probe through the main thread's event loop, which may be
    // after the answer is already on the wire.
    QTRY_COMPARE(probe.events.size(), events);
    QVERIFY(probe.allOnMainThread);
    if (!logged.isEmpty())
        QTRY_COMPARE(logLines(logged), loggedBefore + 1);
}

void TestHTTPHookServer::waitsForTheWholeBody_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces"); // sent one after the other; %PORT% is the server's port

    // "é" is two bytes: the Content-Length counts bytes, and a piece may end inside a character.
    const QByteArray body = R"({"session_id":"5e55105a-0000-4000-8000-000000000003","hook_event_name":"UserPromptSubmit","prompt":"caf)"
                            "\xc3\xa9" R"( au lait"})";
    // Counts bytes, so "é" adds two.
    const QByteArray length = QByteArray::number(body.size());
    const QByteArray host = "Host: 127.0.0.1:%PORT%\r\n";
    // One past the first byte of "é". Pieces split at this index end between the character's two
    // bytes.
    const qsizetype split = body.indexOf('\xc3') + 1;

    // The header and the first 10 body bytes go in one piece, the rest of the body in a second.
    QTest::newRow("Content-Length first") << QList<QByteArray>{
        "POST /hook HTTP/1.1\r\nContent-Length: " + length + "\r\n" + host + "\r\n" + body.left(10), body.mid(10)};
    QTest::newRow("Content-Length in the middle") << QList<QByteArray>{
        "POST /hook HTTP/1.1\r\n" + host + "Content-Length: " + length + "\r\nAccept: */*\r\n\r\n", body.left(split),
        body.mid(split)};
    QTest::newRow("Content-Length last, lower case") << QList<QByteArray>{
        "POST /hook HTTP/1.1\r\n" + host + "content-length: " + length + "\r\n\r\n" + body.left(split), body.mid(split)};
    // The "\r\n\r\n" that ends the headers is split as "\r" then "\n", and the body follows in
    // three pieces.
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
    // Taken by value so replace can rewrite the copy without touching the fetched list.
    for (QByteArray piece : pieces) {
        QVERIFY(client.send(piece.replace("%PORT%", QByteArray::number(server->listeningPort()))));
        QTest::qWait(30); // let each piece arrive on its own
    }
    QTRY_VERIFY(client.finished());
    QCOMPARE(client.body(), QByteArray("{}"));
    // Had the request been handled before its last piece, its body would not decode and no event would come.
    QTRY_COMPARE(probe.events.size(), 1);
    // "é" arrives intact across the split, so the body is decoded only once it is complete.
    QCOMPARE(probe.events.first().prompt, QStringLiteral("café au lait"));
}

void TestHTTPHookServer::holdsPermissionRequestForItsOwner()
{
    Probe probe;
    // true installs the permission owner, so a Bash request is held instead of answered.
    const auto server = startedServer(probe, {}, true);
    QVERIFY(server);

    LoopbackClient client(server->listeningPort());
    QVERIFY(client.send(hookPost(R"({"session_id":"5e55105a-0000-4000-8000-000000000004","hook_event_name":"PermissionRequest","tool_name":"Bash"})",
                                 server->listeningPort())));
    // For one request, the permission callback runs before the event callback.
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
    // After sendResponse the held connection reaches the cancelled state, so the owner's answer
    // also ends the connection.
    QTRY_COMPARE(probe.held.front()->state(), TcpConnection::State::cancelled);

    // A question is allowed at once even with an owner for held requests, which never sees it.
    LoopbackClient question(server->listeningPort());
    QVERIFY(question.send(hookPost(
        R"({"session_id":"5e55105a-0000-4000-8000-000000000004","hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion"})",
        server->listeningPort())));
    QTRY_VERIFY(question.finished());
    QCOMPARE(question.body(),
             QByteArray(R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})"));
    QTRY_COMPARE(probe.order, (QStringList{QStringLiteral("permission"), QStringLiteral("event"), QStringLiteral("event")}));
    // Still one held connection: the AskUserQuestion request produced only an event.
    QCOMPARE(probe.held.size(), size_t(1));
}

void TestHTTPHookServer::secondStartReplacesTheListener()
{
    // A fixed port, so the second start must bind the same port the first one took.
    const quint16 port = freeLoopbackPort();
    const int failuresBefore = logLines(QStringLiteral("HTTPHookServer: failed: "));
    HTTPHookServer server(port);
    server.start();
    // Called again while the first start may still be binding.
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
    // A new client failing to connect shows the listening socket is really closed after stop.
    QTRY_VERIFY(!LoopbackClient(port).isConnected());
    server.start(); // stop then start at once: the new listener waits for the old one's port
    QTRY_VERIFY(server.isRunning());
    // No failed bind, even though start came right after stop.
    QCOMPARE(logLines(QStringLiteral("HTTPHookServer: failed: ")), failuresBefore);
}

void TestHTTPHookServer::takenPortIsRetriedUntilFree()
{
    const quint16 port = freeLoopbackPort();
    // Holds the port so the server's bind fails with "Address already in use".
    PortSquatter squatter(port);
    QVERIFY(squatter.isListening());
    HTTPHookServer::Limits limits;
    // 100 ms shows in the log as "0.1s".
    limits.restartDelay = std::chrono::milliseconds(100);
    HTTPHookServer server(port, limits);
    server.start(); // does not throw: the taken port shows as a failed listener
    const QString failure = QStringLiteral("HTTPHookServer: failed: Address already in use — retrying in 0.1s");
    // At least two failure lines show the retry was scheduled again after the first retry also
    // failed.
    QTRY_VERIFY(logLines(failure) >= 2); // failed, retried, failed again
    QVERIFY(!server.isRunning());

    squatter.release();
    QTRY_VERIFY(server.isRunning());
    // The server binds the requested port once it is free, not another one.
    QCOMPARE(server.listeningPort(), port);
    QVERIFY(logLines(QStringLiteral("HTTPHookServer: listening on port ") + QString::number(port)) >= 1);
}

void TestHTTPHookServer::stopDuringRestartWaitStaysStopped()
{
    const quint16 port = freeLoopbackPort();
    PortSquatter squatter(port);
    HTTPHookServer::Limits limits;
    // 200 ms, logged as "0.2s".
    limits.restartDelay = std::chrono::milliseconds(200);
    HTTPHookServer server(port, limits);
    const QString failure = QStringLiteral("HTTPHookServer: failed: Address already in use — retrying in 0.2s");
    const int failuresBefore = logLines(failure);
    server.start();
    // Waits for the first failure, so a retry is pending when stop is called.
    QTRY_COMPARE(logLines(failure), failuresBefore + 1);
    server.stop();
    // The port is freed after stop, so a retry, had it run, would have succeeded and shown the
    // server running.
    squatter.release();

    QTest::qWait(600); // well past the restart that was scheduled
    QVERIFY(!server.isRunning());
    // A stopped server reports port 0.
    QCOMPARE(server.listeningPort(), quint16(0));
    QVERIFY(!LoopbackClient(port).isConnected());
    // No further failure line either, so the pending retry did not run at all.
    QCOMPARE(logLines(failure), failuresBefore + 1);
}

void TestHTTPHookServer::idlePeersCannotLockOutTheHookScript()
{
    Probe probe;
    HTTPHookServer::Limits limits;
    // Only two connections may wait for a complete request; a third arriving makes room by closing
    // one.
    limits.maximumWaitingConnections = 2;
    const auto server = startedServer(probe, limits, true);
    QVERIFY(server);
    const quint16 port = server->listeningPort();

    // Held permission requests do not count as waiting.
    LoopbackClient heldA(port), heldB(port);
    // These two permission requests stay held and must not use up the two waiting places.
    QVERIFY(heldA.send(hookPost(R"({"session_id":"5e55105a-0000-4000-8000-000000000005","hook_event_name":"PermissionRequest"})", port)));
    QVERIFY(heldB.send(hookPost(R"({"session_id":"5e55105a-0000-4000-8000-000000000005","hook_event_name":"PermissionRequest"})", port)));
    QTRY_COMPARE(probe.held.size(), size_t(2));

    LoopbackClient idleOldest(port), idleNewer(port);
    // A request line only, never completed, so these two fill both waiting places.
    QVERIFY(idleOldest.send("POST /hook HTTP/1.1\r\n"));
    QVERIFY(idleNewer.send("POST /hook HTTP/1.1\r\n"));
    // The pause lets both be accepted, in this order, before the script connects.
    QTest::qWait(50); // both accepted before the hook script comes

    LoopbackClient hookScript(port);
    QVERIFY(hookScript.send(hookPost(R"({"session_id":"5e55105a-0000-4000-8000-000000000005","hook_event_name":"Stop"})", port)));
    QTRY_VERIFY(hookScript.finished());
    QCOMPARE(hookScript.body(), QByteArray("{}"));
    // The oldest idle peer is closed without any answer, while the newer one and both held
    // requests stay open.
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
    // A request must be complete within 200 ms of its start.
    limits.requestDeadline = std::chrono::milliseconds(200);
    const auto server = startedServer(probe, limits);
    QVERIFY(server);

    LoopbackClient slow(server->listeningPort());
    // Promises 100 body bytes but sends one, so the request never completes and is closed at the
    // deadline with no reply.
    QVERIFY(slow.send("POST /hook HTTP/1.1\r\nContent-Length: 100\r\n\r\n{"));
    QTRY_VERIFY(slow.finished());
    QVERIFY(slow.received().isEmpty());
    QCOMPARE(probe.events.size(), 0);
}

void TestHTTPHookServer::bodyLimit_data()
{
    QTest::addColumn<qsizetype>("bodySize");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<int>("events");

    // Rows sit at hookBodyLimit and one byte past it, measured against the default Limits that
    // bodyLimit's server uses.
    const qsizetype limit = HTTPHookServer::Limits::hookBodyLimit;
    QTest::newRow("body of exactly the limit") << limit << QByteArray("HTTP/1.1 200 OK") << 1;
    QTest::newRow("one byte over") << limit + 1 << QByteArray("HTTP/1.1 413 Payload Too Large") << 0;
}

// A body of up to the hook script's limit is taken whole; a longer one is refused before it is gathered.
void TestHTTPHookServer::bodyLimit()
{
    QFETCH(qsizetype, bodySize);
    QFETCH(QByteArray, statusLine);
    QFETCH(int, events);

    Probe probe;
    const auto server = startedServer(probe);
    QVERIFY(server);
    const QByteArray head = R"({"session_id":"5e55105a-0000-4000-8000-000000000006","hook_event_name":"UserPromptSubmit","prompt":")";
    // Pads so the total is exactly bodySize: head, then bodySize - head.size() - 2 letters, then
    // the two closing bytes `"}`.
    const QByteArray body = head + QByteArray(bodySize - head.size() - 2, 'p') + "\"}";
    QCOMPARE(body.size(), bodySize);

    LoopbackClient client(server->listeningPort());
    // A body over the limit is refused from its length alone: the server may answer and close before the
    // client has sent all of it, and then the rest cannot be sent. The answer arrives all the same.
    const bool sentWhole = client.send(hookPost(body, server->listeningPort()));
    // Only a refused body may fail to go out whole.
    QVERIFY(sentWhole || events == 0);
    QTRY_VERIFY(client.finished());
    QCOMPARE(client.statusLine(), statusLine);
    QTRY_COMPARE(probe.events.size(), events);
    if (events)
        QCOMPARE(probe.events.first().prompt->size(), bodySize - head.size() - 2);
}

// Unfinished requests of many connections together cannot hold more than the bound: at the bound every
// connection goes on, one byte past it the connection that brought the byte is turned away, and bytes
// let go of make room again.
void TestHTTPHookServer::bufferedBytesAreBounded()
{
    Probe probe;
    HTTPHookServer::Limits limits;
    // A bound on the bytes held by all unfinished requests together.
    limits.maximumBufferedBytes = 1000;
    const auto server = startedServer(probe, limits);
    QVERIFY(server);
    const quint16 port = server->listeningPort();
    // Announces 5000 body bytes, far more than will be sent, so the requests stay unfinished and
    // their bytes stay buffered.
    const QByteArray head = "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Length: 5000\r\n\r\n";

    LoopbackClient first(port), second(port);
    // The head padded to 600 bytes in all.
    QVERIFY(first.send(head + QByteArray(600 - head.size(), 'a')));
    // Raw bytes on a second connection: 600 + 400 = 1000, exactly the bound.
    QVERIFY(second.send(QByteArray(400, 'b')));
    // At the bound, and neither connection has been turned away.
    QTRY_COMPARE(server->bufferedBytes(), qsizetype(1000));

    LoopbackClient third(port);
    // One more byte would make 1001, so this connection gets 503 while the other two are
    // untouched.
    QVERIFY(third.send("P"));
    QTRY_VERIFY(third.finished());
    QCOMPARE(third.statusLine(), QByteArray("HTTP/1.1 503 Service Unavailable"));
    QCOMPARE(third.body(), QByteArray(R"({"error":"busy"})"));
    QVERIFY(!first.finished());
    QVERIFY(!second.finished());
    // The refused byte is never counted.
    QCOMPARE(server->bufferedBytes(), qsizetype(1000));

    // Closing second releases its 400 bytes: 1000 − 400 = 600.
    second.close();
    QTRY_COMPARE(server->bufferedBytes(), qsizetype(600));
    LoopbackClient fourth(port);
    // The freed 400 bytes fit again, bringing the total back to 1000 without refusal.
    QVERIFY(fourth.send(QByteArray(400, 'd')));
    QTRY_COMPARE(server->bufferedBytes(), qsizetype(1000));
    QVERIFY(!fourth.finished());
}

// The script cuts an event longer than the server takes, so that the event still arrives.
void TestHTTPHookServer::hookScriptFitsItsEventsToTheLimit()
{
    Probe probe;
    const auto server = startedServer(probe);
    QVERIFY(server);
    // Each "é" is two UTF-8 bytes, so the event is roughly six times hookBodyLimit, well over what
    // the server accepts.
    const QString prompt = QString(3 * HTTPHookServer::Limits::hookBodyLimit, u'é');
    const QByteArray event = QJsonDocument(QJsonObject{{"session_id", "5e55105a-0000-4000-8000-000000000007"},
                                                       {"hook_event_name", "UserPromptSubmit"},
                                                       {"prompt", prompt}})
                                 .toJson(QJsonDocument::Compact);
    // Runs the hook script with this event as its input, posting to this server's port.
    const auto script = startHookScript(server->listeningPort(), event);
    QVERIFY(script->waitForFinished(30'000));
    QCOMPARE(script->exitCode(), 0);
    QTRY_COMPARE(probe.events.size(), 1);
    const QString received = probe.events.first().prompt.value_or(QString());
    QVERIFY(!received.isEmpty());
    // The received prompt is a non-empty prefix of the original, so the script shortened the
    // prompt and the server did not refuse the event.
    QVERIFY(prompt.startsWith(received));
}

namespace {

// The uid of a user other than the one the tests run as, when the tests run as root and can act as it.
std::optional<uid_t> otherUser()
{
    // Acting as another user needs root and runuser; otherwise the caller skips the test.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
        return std::nullopt;
    const passwd* nobody = ::getpwnam("nobody");
    // A "nobody" with uid 0 would be root itself, not a second user.
    if (!nobody || nobody->pw_uid == 0)
        return std::nullopt;
    return nobody->pw_uid;
}

// Runs a Python program as the user "nobody" and returns what it printed.
QByteArray runAsNobody(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Runs python3 as nobody through runuser; the extra arguments follow the program and reach it
    // as sys.argv[1] onward.
    process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                                         QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                                                         QStringLiteral("-c"), program}
                                                 + arguments);
    // The server answers on its I/O threads; this thread only waits.
    if (!process.waitForFinished(30'000))
        process.kill();
    // On timeout the process is killed and whatever it had printed is returned, so the comparison
    // fails instead of hanging.
    return process.readAllStandardOutput().trimmed();
}

} // namespace

// Another user's process on this machine reaches 127.0.0.1 too. Its connections are closed before a byte
// of them is read: its SessionEnd does not close the user's held request, and the refusal is logged once.
void TestHTTPHookServer::refusesPeersOfOtherUsers()
{
    const std::optional<uid_t> nobody = otherUser();
    if (!nobody)
        QSKIP("needs a second user: the tests act as \"nobody\" through runuser when they run as root");

    Probe probe;
    const auto server = startedServer(probe, {}, true);
    QVERIFY(server);
    const quint16 port = server->listeningPort();
    const QByteArray session = "5e55105a-0000-4000-8000-000000000008";
    LoopbackClient held(port);
    // A held request for this session. The stranger's SessionEnd names the same session, to show
    // it cannot reach this request.
    QVERIFY(held.send(hookPost(R"({"session_id":")" + session + R"(","hook_event_name":"PermissionRequest"})", port)));
    // The single event is this held request.
    QTRY_COMPARE(probe.events.size(), 1);
    const QString refusal = QStringLiteral("HTTPHookServer: refused connections from user ") + QString::number(*nobody);
    const int refusalsBefore = logLines(refusal);

    // Two connections, each posting a SessionEnd for the held request's session and reading the answer.
    const QString stranger = QStringLiteral(R"(
import socket, sys
port, body = int(sys.argv[1]), sys.argv[2].encode()
request = b"POST /hook HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: %d\r\n\r\n" % (port, len(body)) + body
for _ in range(2):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    try:
        s.sendall(request)
        answer = s.recv(65536)
    except OSError:
        answer = b""
    print(len(answer), end=" ")
)");
    // Port and a SessionEnd body go in as arguments; the script prints the byte count of each
    // answer it read.
    const QByteArray answers = runAsNobody(
        stranger, {QString::number(port), QStringLiteral(R"({"session_id":"%1","hook_event_name":"SessionEnd"})")
                                              .arg(QString::fromLatin1(session))});
    // "0 0": both connections were closed without a single answer byte.
    QCOMPARE(answers, QByteArray("0 0"));
    // Gives any late event time to arrive before checking that none did.
    QTest::qWait(100);
    QCOMPARE(probe.events.size(), 1);
    QVERIFY(!held.finished());
    // Two refused connections produce a single log line.
    QCOMPARE(logLines(refusal), refusalsBefore + 1);

    // The user's own connections are served as before.
    LoopbackClient own(port);
    QVERIFY(own.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n"));
    QTRY_VERIFY(own.finished());
    QCOMPARE(own.body(), QByteArray(R"({"status":"ok"})"));
}

// With every descriptor in use the server cannot take a connection in; it turns the connection away at
// once (its client learns it will not be served) instead of leaving it waiting, and serves again as soon
// as descriptors are free.
void TestHTTPHookServer::keepsAcceptingWhenOutOfDescriptors()
{
    Probe probe;
    const auto server = startedServer(probe);
    QVERIFY(server);
    const quint16 port = server->listeningPort();

    // The client's own socket is made first: with the descriptors gone, only the server needs one.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(client >= 0);
    rlimit before = {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &before) == 0);
    rlimit lowered = before;
    // 512 descriptors; the loop below then takes every free one.
    lowered.rlim_cur = 512;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &lowered) == 0);
    std::vector<int> taken;
    // Opens /dev/null until open fails, leaving no free descriptor for the server.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    // EMFILE confirms the loop stopped at the per-process limit and not on another error.
    QCOMPARE(errno, EMFILE);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel can complete the handshake even though the server has no descriptor left to
    // accept it.
    const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Closed by the server within moments: the read sees the end (or a reset) rather than waiting.
    pollfd closed{client, POLLIN, 0};
    // Waits up to 5 s for the socket to become readable; -1 marks a failed connect.
    const int ready = connected ? ::poll(&closed, 1, 5000) : -1;
    char byte;
    // Defaults to 1 when nothing became readable, so a connection left open fails the read <= 0
    // check.
    const ssize_t read = ready == 1 ? ::recv(client, &byte, 1, 0) : 1;
    ::close(client);
    // Cleanup comes before the checks because QVERIFY and QCOMPARE return from the test on
    // failure; restoring descriptors first keeps later tests able to open files.
    for (int fd : taken)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &before);
    QVERIFY(connected);
    QCOMPARE(ready, 1);
    // 0 is end of stream and -1 a reset; either means the server closed the connection.
    QVERIFY(read <= 0);

    // With descriptors free again, the same server serves normally.
    LoopbackClient served(port);
    QVERIFY(served.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n"));
    QTRY_VERIFY(served.finished());
    QCOMPARE(served.body(), QByteArray(R"({"status":"ok"})"));
}

// Creates the application object the tests need, so qApp->thread() in the callbacks names the main
// thread.
QTEST_MAIN(TestHTTPHookServer)
#include "tst_httphookserver.moc"
