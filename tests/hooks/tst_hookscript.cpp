// The hook script, run by the real python3 against a real loopback server in this test.

#include "core/hookevent.h"
#include "hooks/httphookserver.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

namespace {

// Runs the Python hook script as a child process against an in-process HTTP server on the loopback
// address, and checks what reaches that server and what the script prints. Each test builds a
// LoopbackServer, which records every request and answers after an optional hold. It then calls
// runHook, which starts python3 with the script and a --port argument, feeds the event on standard
// input and spins this thread's event loop so the server can keep serving while the child runs.
// The environment is cleared of the variables the script reads for terminal and agent detection,
// then each row's own variables are added. Recorded events come from a JSON Lines fixture, and
// results are read back both as raw JSON and through HookEvent::decode.
const QString python = QStringLiteral("/usr/bin/python3");
// Path of the script under test, built from the source directory given at compile time.
const QString hookScript = QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py");
// Expected value meaning "key missing from the body"; stringOrAbsent returns it so rows can tell a
// missing key from an empty one.
const QByteArray absent = "<absent>";

// What the environment of the test run must not leak into the script's view of its terminal or agent.
const QStringList hookEnvironmentKeys{
    "CLAUDE_PID", "CLAUDE_PROJECT_DIR", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "KITTY_WINDOW_ID",
    "ITERM_SESSION_ID", "ALACRITTY_WINDOW_ID", "__CFBundleIdentifier", "CURSOR_TRACE_ID",
    "VSCODE_GIT_ASKPASS_NODE", "TMUX", "TMUX_PANE"};

// The test's own pid, passed as CLAUDE_PID in most tests so the script names this process as the
// agent and its pid keys become predictable.
QByteArray ownPid() { return QByteArray::number(qint64(::getpid())); }

// One request as the server received it.
struct ReceivedRequest {
    // The first line of the head with its CR trimmed, e.g. "POST /hook HTTP/1.1".
    QByteArray requestLine;
    // Every header in arrival order, kept as a list rather than a map so a repeated name stays
    // visible to checks that require exactly one value.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Set in answer(): true when the client's connection was still up at the moment the reply was
    // due, after any hold.
    bool peerOpenAtReply = false;

    // Collects every value whose name matches without regard to case; an empty list means the
    // header was not sent.
    QList<QByteArray> header(const QByteArray& name) const
    {
        QList<QByteArray> values;
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                values.append(value);
        }
        return values;
    }
};

// A one-request-per-connection HTTP server on 127.0.0.1, port chosen by the system.
class LoopbackServer : public QObject
{
public:
    // Written after "HTTP/1.1 " exactly as given, so a test can answer with an error status.
    QByteArray replyStatus = "200 OK";
    QByteArray replyBody = "{}";
    // Milliseconds between receiving a complete request and answering it, so a test can keep a
    // request waiting as a slow decision would.
    int holdMs = 0;
    // When set, the connection is closed with no response written at all.
    bool closeWithoutReply = false;
    // Requests in order of completion; each one's index is fixed when it is appended, so answer()
    // can mark it later.
    QList<ReceivedRequest> requests;

    LoopbackServer()
    {
        // Drains every pending connection on each signal, since several may queue before the slot
        // runs.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system choose a free port; a failing QVERIFY here records the failure
        // and returns from the constructor early.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    }

    quint16 port() const { return m_server.serverPort(); }

    // Returns the single request most tests expect; with none it yields a default ReceivedRequest
    // whose empty line and body make the caller's comparisons fail, and any count other than one
    // is logged.
    ReceivedRequest onlyRequest() const
    {
        if (requests.size() != 1)
            qWarning() << "expected one request, got" << requests.size();
        return requests.value(0);
    }

private:
    // Accumulates bytes per connection until the head and a body of Content-Length bytes have
    // arrived, then records the request and schedules its reply; answer() closes the connection,
    // so each connection carries one request.
    void serve(QTcpSocket* socket)
    {
        // Shared with the lambda so the buffer lives as long as the connection's readyRead
        // handler, across many partial reads.
        auto buffer = std::make_shared<QByteArray>();
        // The socket deletes itself once either side ends the connection; nothing else deletes it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Until the blank line that ends the head arrives, the handler returns and waits for
            // more data.
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            ReceivedRequest request;
            // Splitting on LF and trimming each line below also drops the CR of each CRLF.
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            request.requestLine = lines.value(0).trimmed();
            qsizetype length = 0;
            // A request with no Content-Length header leaves length at 0, so it completes as soon
            // as the head is in.
            for (const QByteArray& line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                if (request.headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = request.headers.last().second.toLongLong();
            }
            // Example: head ending at 100 in a 150-byte buffer with Content-Length 60 gives 150 -
            // 100 - 4 = 46 < 60, so it waits for more.
            if (buffer->size() - headEnd - 4 < length)
                return;
            request.body = buffer->mid(headEnd + 4, length);
            // Cleared so bytes arriving after this request are not parsed again together with it.
            buffer->clear();
            requests.append(request);
            const qsizetype index = requests.size() - 1;
            // The socket is the timer's context, so a hold that outlives a deleted socket never
            // calls answer(); the index is captured instead of a reference because the list may
            // grow and reallocate meanwhile.
            QTimer::singleShot(holdMs, socket, [this, socket, index] { answer(socket, index); });
        });
    }

    void answer(QTcpSocket* socket, qsizetype index)
    {
        // Checked before anything is written: a client that ended its side while the request was
        // held reads here as not connected.
        requests[index].peerOpenAtReply = socket->state() == QAbstractSocket::ConnectedState;
        if (!closeWithoutReply) {
            socket->write("HTTP/1.1 " + replyStatus + "\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(replyBody.size()) + "\r\nConnection: close\r\n\r\n" + replyBody);
        }
        // Closes after every reply, and also when none was written, so the script sees the
        // connection end either way.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};

// What run() observed: finished is false when the process could not start or outlived the guard,
// and exitCode stays -1 then or after a crash.
struct HookRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the process to its end while this thread's event loop serves the loopback server.
HookRun run(QProcess& process, const QByteArray& input)
{
    // A local loop rather than waitForFinished, so the LoopbackServer living on this thread keeps
    // accepting and answering while the child runs.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A single 60 s guard, so a hung script ends the loop instead of blocking the test forever.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    process.start();
    // A process that never started returns a default HookRun with finished false.
    if (!process.waitForStarted())
        return {};
    process.write(input);
    // Closing stdin gives the script end-of-file after the event, so a script reading all of its
    // input can proceed.
    process.closeWriteChannel();
    guard.start(60000);
    // If the child has already exited, finished was emitted before exec() and the loop would only
    // end when the guard fires.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    HookRun result;
    result.finished = process.state() == QProcess::NotRunning;
    // After a guard timeout the child is killed and reaped, so its output can still be read and it
    // does not outlive the test.
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    // A crash or kill counts as -1 rather than whatever exitCode() would report for an abnormal
    // exit.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Starts from the real environment so python3 still finds what it needs, removes every detection
// variable the test run might carry, then adds the caller's; an added key with an empty value is
// set, unlike a removed one.
QProcessEnvironment hookEnvironment(const QMap<QString, QString>& variables)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : hookEnvironmentKeys)
        environment.remove(key);
    for (auto it = variables.begin(); it != variables.end(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

// The script learns its server port only from the --port argument.
HookRun runHook(const QByteArray& input, quint16 port, const QMap<QString, QString>& variables)
{
    QProcess process;
    process.setProgram(python);
    process.setArguments({hookScript, QStringLiteral("--port"), QString::number(port)});
    process.setProcessEnvironment(hookEnvironment(variables));
    return run(process, input);
}

QJsonObject jsonObject(const QByteArray& bytes)
{
    // Bytes that are not a single JSON object give an empty object, so a missing or malformed body
    // reads as having no keys.
    return QJsonDocument::fromJson(bytes).object();
}

// Tells a missing key apart from one holding an empty string; a present value that is not a string
// converts to an empty string, not to absent.
QByteArray stringOrAbsent(const QJsonObject& object, const QString& key)
{
    return object.contains(key) ? object.value(key).toString().toUtf8() : absent;
}

QList<QByteArray> recordedEvents(const char* name)
{
    // The fixture holds one recorded event per line.
    QFile file(QStringLiteral(TOV_SHARED_FIXTURES_DIR "/claude-code-2.1.346/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // Drops the empty element after the final newline and any blank lines.
    lines.removeAll(QByteArray());
    return lines;
}

// Returns the first recorded event of that name, or an empty array when none exists, which the
// script then receives as empty input.
QByteArray recordedEvent(const char* hookEventName)
{
    for (const QByteArray& line : recordedEvents("hooks-edit.jsonl")) {
        if (jsonObject(line).value("hook_event_name").toString() == QLatin1String(hookEventName))
            return line;
    }
    return {};
}

} // namespace

// Each test slot pairs with a _data function whose rows QTest runs one by one, and every row
// starts its own script process and server.
class TestHookScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void forwardsRecordedEvents_data();
    void forwardsRecordedEvents();
    void editsOnlyAJsonObject_data();
    void editsOnlyAJsonObject();
    void handsPermissionReplyToAgent_data();
    void handsPermissionReplyToAgent();
    void exitsQuietlyWithoutServer_data();
    void exitsQuietlyWithoutServer();
    void detectsTerminal_data();
    void detectsTerminal();
    void describesToolUseInOneLine_data();
    void describesToolUseInOneLine();
    void findsAgentProcess_data();
    void findsAgentProcess();
    void cutsAnEventToFit_data();
    void cutsAnEventToFit();
    void sendsNothingToAnotherUsersListener_data();
    void sendsNothingToAnotherUsersListener();
};

void TestHookScript::forwardsRecordedEvents_data()
{
    QTest::addColumn<QByteArray>("input");
    const QList<QByteArray> lines = recordedEvents("hooks-edit.jsonl");
    // An unreadable or empty fixture fails here instead of silently producing no rows.
    QVERIFY(!lines.isEmpty());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject event = jsonObject(lines[i]);
        // Example: a third line holding a PreToolUse event for tool Bash is named "3 PreToolUse
        // Bash".
        QTest::addRow("%lld %s %s", qlonglong(i + 1), qPrintable(event.value("hook_event_name").toString()),
                      qPrintable(event.value("tool_name").toString()))
            << lines[i];
    }
}

void TestHookScript::forwardsRecordedEvents()
{
    QFETCH(QByteArray, input);
    LoopbackServer server;
    const QDateTime started = QDateTime::currentDateTimeUtc();
    // CLAUDE_PID names this test as the agent, the project variable becomes project_dir, and the
    // window id drives the terminal fields.
    const HookRun result = runHook(input, server.port(),
                                   {{"CLAUDE_PID", ownPid()}, {"CLAUDE_PROJECT_DIR", "/home/dev/projects/hello"},
                                    {"KITTY_WINDOW_ID", "42"}});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, QByteArray());

    const ReceivedRequest request = server.onlyRequest();
    QCOMPARE(request.requestLine, QByteArray("POST /hook HTTP/1.1"));
    // Exactly one Host header, naming the loopback address and the server's port.
    QCOMPARE(request.header("Host"), QList<QByteArray>{"127.0.0.1:" + QByteArray::number(server.port())});
    QVERIFY(request.header("Origin").isEmpty());

    // Every key of the agent's input arrives with its value; only the script's own keys are added.
    const QJsonObject sent = jsonObject(input);
    const QJsonObject received = jsonObject(request.body);
    for (auto it = sent.begin(); it != sent.end(); ++it)
        QCOMPARE(received.value(it.key()), it.value());
    QStringList added = received.keys();
    for (const QString& key : sent.keys())
        added.removeOne(key);
    // tool_detail joins the expected keys only when the event carries a non-empty tool_input.
    QStringList expectedAdded{"pid", "shell_pid", "timestamp", "terminal_type", "terminal_session_id", "project_dir"};
    const QJsonObject toolInput = sent.value("tool_input").toObject();
    if (!toolInput.isEmpty())
        expectedAdded.append("tool_detail");
    added.sort();
    expectedAdded.sort();
    QCOMPARE(added, expectedAdded);

    // The added keys decode with the types the server expects, integers exact.
    QString error;
    // Decoding proves the added values have the types HookEvent requires; on failure the decoder's
    // message becomes the failure text.
    const auto event = HookEvent::decode(request.body, &error);
    QVERIFY2(event, qPrintable(error));
    QCOMPARE(event->pid, std::optional<qint64>(::getpid()));
    // The script reports as shell_pid the parent of the process it names in pid; here that parent
    // is the one that started this test.
    QCOMPARE(event->shellPid, std::optional<qint64>(::getppid()));
    // When the agent (here the test) started the hook: its child the script runs in, started by this run.
    QVERIFY(event->timestamp);
    // The stamp must lie between 20 ms before the recorded start and the current time, both in
    // seconds since the epoch.
    QVERIFY2(*event->timestamp >= double(started.toMSecsSinceEpoch()) / 1000 - 0.02
                 && *event->timestamp <= double(QDateTime::currentMSecsSinceEpoch()) / 1000,
             qPrintable(QString::number(*event->timestamp, 'f', 3) + u' ' + started.toString(Qt::ISODateWithMs)));
    QCOMPARE(event->terminalType, std::optional<QString>("kitty"));
    QCOMPARE(event->terminalSessionID, std::optional<QString>("42"));
    QCOMPARE(event->projectDir, std::optional<QString>("/home/dev/projects/hello"));
    if (!toolInput.isEmpty()) {
        // For the recorded events the detail is the Bash command, and for any other tool the file
        // path.
        const QString shown = sent.value("tool_name") == QLatin1String("Bash") ? "command" : "file_path";
        QCOMPARE(event->toolDetail, std::optional<QString>(toolInput.value(shown).toString()));
    }
}

void TestHookScript::editsOnlyAJsonObject_data()
{
    QTest::addColumn<QByteArray>("input");
    // $PID and $PPID stand for this process's pid and its parent's, $TIME for the hook's start in seconds
    QTest::addColumn<QByteArray>("expected");

    // Added members are spliced in before the final brace with no spaces, leaving the agent's own
    // spacing, number spelling and key order untouched.
    QTest::newRow("members added before the closing brace")
        << QByteArray(R"({"session_id":"a", "x" : [1, 2.50, 1e3]})")
        << QByteArray(R"({"session_id":"a", "x" : [1, 2.50, 1e3],"pid":$PID,"shell_pid":$PPID,"timestamp":$TIME})");
    QTest::newRow("trailing white space dropped")
        << QByteArray("{\"session_id\":\"a\"}\n\n")
        << QByteArray(R"({"session_id":"a","pid":$PID,"shell_pid":$PPID,"timestamp":$TIME})");
    QTest::newRow("empty object") << QByteArray("{}") << QByteArray(R"({"pid":$PID,"shell_pid":$PPID,"timestamp":$TIME})");
    // A key the agent already sent is kept and not added again, while the remaining keys are still
    // appended.
    QTest::newRow("the agent's own pid wins")
        << QByteArray(R"({"session_id":"a","pid":77})")
        << QByteArray(R"({"session_id":"a","pid":77,"shell_pid":$PPID,"timestamp":$TIME})");
    QTest::newRow("the agent's own time wins")
        << QByteArray(R"({"session_id":"a","timestamp":12.5})")
        << QByteArray(R"({"session_id":"a","timestamp":12.5,"pid":$PID,"shell_pid":$PPID})");
    // Input that is not exactly one JSON object in UTF-8 is forwarded byte for byte with nothing
    // added, as these last rows show.
    QTest::newRow("not JSON") << QByteArray("session_id=a") << QByteArray("session_id=a");
    QTest::newRow("cut off") << QByteArray(R"({"session_id":"a")") << QByteArray(R"({"session_id":"a")");
    QTest::newRow("array") << QByteArray("[{}]") << QByteArray("[{}]");
    QTest::newRow("two objects") << QByteArray("{}{}") << QByteArray("{}{}");
    QTest::newRow("not UTF-8") << QByteArray("{\"session_id\":\"\xff\"}") << QByteArray("{\"session_id\":\"\xff\"}");
}

void TestHookScript::editsOnlyAJsonObject()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    LoopbackServer server;
    // Only CLAUDE_PID is set, so no terminal or project keys join the three expected ones.
    const HookRun result = runHook(input, server.port(), {{"CLAUDE_PID", ownPid()}});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // Placeholders become real pids; $TIME works the other way round below, with the body's actual
    // stamp replaced by the placeholder, because the exact time cannot be known in advance.
    expected.replace("$PPID", QByteArray::number(qint64(::getppid()))).replace("$PID", ownPid());
    // Seconds with their milliseconds, always ten and three digits (until the year 2286).
    const QByteArray body = server.onlyRequest().body;
    // Matches ten digits, a dot and three digits followed by a comma or brace; an agent-supplied
    // stamp such as 12.5 does not match.
    const QByteArray time = QRegularExpression(QStringLiteral(R"("timestamp":(\d{10}\.\d{3})[,}])"))
                                .match(QString::fromUtf8(body)).captured(1).toUtf8();
    // With no match, as for non-JSON input or the agent's own stamp, the body is compared
    // unchanged.
    QCOMPARE(time.isEmpty() ? body : QByteArray(body).replace("\"timestamp\":" + time, "\"timestamp\":$TIME"), expected);
}

void TestHookScript::handsPermissionReplyToAgent_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<int>("holdMs"); // how long the user takes to decide

    // The recorded permission request is reused by every row except the last.
    const QByteArray permission = recordedEvent("PermissionRequest");
    const QByteArray allow =
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
    // The deny reply carries non-ASCII text, spaces and a trailing newline, so the check proves
    // the body is printed without being re-encoded.
    const QByteArray deny = "{\"hookSpecificOutput\": {\"hookEventName\": \"PermissionRequest\", \"decision\": "
                            "{\"behavior\": \"deny\", \"message\": \"Refusé ✗\"}}}\n";
    QTest::newRow("allow") << permission << QByteArray("200 OK") << allow << allow << 500;
    QTest::newRow("deny, verbatim") << permission << QByteArray("200 OK") << deny << deny << 500;
    // Longer than the script waits for the answer to an ordinary event.
    QTest::newRow("allow after a longer wait") << permission << QByteArray("200 OK") << allow << allow << 4000;
    // A 200 reply whose body is empty, or only {} with any surrounding white space, carries no
    // decision, and the script prints nothing.
    QTest::newRow("empty reply") << permission << QByteArray("200 OK") << QByteArray() << QByteArray() << 500;
    QTest::newRow("not held") << permission << QByteArray("200 OK") << QByteArray("{}") << QByteArray() << 500;
    QTest::newRow("not held, with white space")
        << permission << QByteArray("200 OK") << QByteArray(" {}\r\n") << QByteArray() << 500;
    // A non-200 status prints nothing even when its body holds a decision.
    QTest::newRow("server error")
        << permission << QByteArray("500 Internal Server Error") << allow << QByteArray() << 500;
    // Only permission requests relay the reply; the same allow body sent back for another event
    // leaves stdout empty.
    QTest::newRow("other events print nothing")
        << recordedEvent("PreToolUse") << QByteArray("200 OK") << allow << QByteArray() << 500;
}

void TestHookScript::handsPermissionReplyToAgent()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, printed);
    QFETCH(int, holdMs);
    LoopbackServer server;
    server.replyStatus = status;
    server.replyBody = reply;
    server.holdMs = holdMs;
    const HookRun result = runHook(input, server.port(), {{"CLAUDE_PID", ownPid()}});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // stdout must equal the expected text byte for byte, since it is what the agent reads as the
    // decision.
    QCOMPARE(result.out, printed);
    QCOMPARE(result.err, QByteArray());
    // A half-close would have made the server drop the held request.
    QVERIFY(server.onlyRequest().peerOpenAtReply);
}

void TestHookScript::exitsQuietlyWithoutServer_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("nothing listening") << false;
    QTest::newRow("connection closed without a reply") << true;
}

void TestHookScript::exitsQuietlyWithoutServer()
{
    QFETCH(bool, listening);
    // Heap-allocated so the listening socket can be destroyed after its port is read, leaving a
    // port that nothing listens on.
    auto server = std::make_unique<LoopbackServer>();
    // In the listening row the server reads the request and then hangs up without writing a
    // response.
    server->closeWithoutReply = true;
    const quint16 port = server->port();
    if (!listening)
        server.reset();
    // In both rows the script must still exit 0 and write nothing to either stream.
    const HookRun result = runHook(recordedEvent("PermissionRequest"), port, {});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, QByteArray());
}

void TestHookScript::detectsTerminal_data()
{
    QTest::addColumn<QStringList>("environment"); // name=value pairs
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("sessionID");

    // With no detection variable set, both keys must be missing from the body, not present and
    // empty.
    QTest::newRow("unknown") << QStringList() << absent << absent;
    QTest::newRow("kitty") << QStringList{"KITTY_WINDOW_ID=5"} << QByteArray("kitty") << QByteArray("5");
    // A session id of the form prefix:id keeps only the part after the colon, e.g.
    // w0t1p0:6C1A-77E2 gives 6C1A-77E2; without a colon the whole value is used.
    QTest::newRow("iTerm2") << QStringList{"TERM_PROGRAM=iTerm.app", "ITERM_SESSION_ID=w0t1p0:6C1A-77E2"}
                            << QByteArray("iterm2") << QByteArray("6C1A-77E2");
    QTest::newRow("iTerm2 id without colon") << QStringList{"ITERM_SESSION_ID=6C1A-77E2"} << QByteArray("iterm2")
                                             << QByteArray("6C1A-77E2");
    QTest::newRow("Terminal") << QStringList{"TERM_PROGRAM=Apple_Terminal"} << QByteArray("terminal") << absent;
    QTest::newRow("Warp") << QStringList{"TERM_PROGRAM=WarpTerminal"} << QByteArray("warp") << absent;
    QTest::newRow("Ghostty") << QStringList{"TERM_PROGRAM=ghostty"} << QByteArray("ghostty") << absent;
    QTest::newRow("Alacritty") << QStringList{"ALACRITTY_WINDOW_ID=94371843"} << QByteArray("alacritty")
                               << QByteArray("94371843");
    // A window id outranks a multiplexer's TERM_PROGRAM, while an editor's TERM_PROGRAM outranks a
    // window id, as the editor rows below show.
    QTest::newRow("tmux in kitty") << QStringList{"TERM_PROGRAM=tmux", "KITTY_WINDOW_ID=9"} << QByteArray("kitty")
                                   << QByteArray("9");
    QTest::newRow("tmux") << QStringList{"TERM_PROGRAM=tmux"} << QByteArray("tmux") << absent;
    // The tmux server's environment still names the kitty window the server was started from.
    QTest::newRow("tmux pane, stale kitty window")
        << QStringList{"TMUX_PANE=%5", "TERM_PROGRAM=tmux", "KITTY_WINDOW_ID=1", "TMUX=/tmp/tmux-0/default,42,0"}
        << QByteArray("tmux") << QByteArray("%5");
    // A pane id outranks every other variable, including an editor's TERM_PROGRAM, and becomes the
    // session id.
    QTest::newRow("tmux pane in an editor's terminal")
        << QStringList{"TMUX_PANE=%12", "TERM_PROGRAM=vscode", "ITERM_SESSION_ID=w0t0p0:AB"} << QByteArray("tmux")
        << QByteArray("%12");
    // A pane id with extra characters, here ;x, still sets the type but yields no session id.
    QTest::newRow("tmux pane id malformed") << QStringList{"TMUX_PANE=%5;x", "KITTY_WINDOW_ID=1"}
                                            << QByteArray("tmux") << absent;
    // Editor rows refine the type from a version suffix, the askpass executable path, a trace id
    // or the bundle identifier; a bundle id outranks a leftover trace id.
    QTest::newRow("VS Code") << QStringList{"TERM_PROGRAM=vscode", "TERM_PROGRAM_VERSION=1.96.2",
                                            "VSCODE_GIT_ASKPASS_NODE=/usr/share/code/code"}
                             << QByteArray("vscode") << absent;
    QTest::newRow("VS Code opened from kitty") << QStringList{"TERM_PROGRAM=vscode", "KITTY_WINDOW_ID=5"}
                                               << QByteArray("vscode") << absent;
    QTest::newRow("VS Code Insiders by version")
        << QStringList{"TERM_PROGRAM=vscode", "TERM_PROGRAM_VERSION=1.97.0-insider"}
        << QByteArray("vscode-insiders") << absent;
    QTest::newRow("VS Code Insiders by executable")
        << QStringList{"TERM_PROGRAM=vscode", "VSCODE_GIT_ASKPASS_NODE=/usr/share/code-insiders/code-insiders"}
        << QByteArray("vscode-insiders") << absent;
    QTest::newRow("Cursor by trace id") << QStringList{"TERM_PROGRAM=vscode", "CURSOR_TRACE_ID=5f0e2c"}
                                        << QByteArray("cursor") << absent;
    QTest::newRow("Cursor by executable")
        << QStringList{"TERM_PROGRAM=vscode",
                       "VSCODE_GIT_ASKPASS_NODE=/Applications/Cursor.app/Contents/Frameworks/"
                       "Cursor Helper (Plugin).app/Contents/MacOS/Cursor Helper (Plugin)"}
        << QByteArray("cursor") << absent;
    QTest::newRow("Windsurf by executable")
        << QStringList{"TERM_PROGRAM=vscode", "VSCODE_GIT_ASKPASS_NODE=/usr/share/windsurf/windsurf"}
        << QByteArray("windsurf") << absent;
    QTest::newRow("Windsurf by bundle")
        << QStringList{"TERM_PROGRAM=vscode", "__CFBundleIdentifier=com.exafunction.windsurf"}
        << QByteArray("windsurf") << absent;
    QTest::newRow("VS Code by bundle, despite a leaked Cursor id")
        << QStringList{"TERM_PROGRAM=vscode", "__CFBundleIdentifier=com.microsoft.VSCode", "CURSOR_TRACE_ID=1"}
        << QByteArray("vscode") << absent;
}

void TestHookScript::detectsTerminal()
{
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, sessionID);
    // CLAUDE_PID stops agent detection at this test, and the row's variables are layered on top.
    QMap<QString, QString> variables{{"CLAUDE_PID", ownPid()}};
    for (const QString& pair : environment)
        variables.insert(pair.section('=', 0, 0), pair.section('=', 1));
    LoopbackServer server;
    // Any recorded event would do; a Stop event is used and only the two terminal keys are
    // checked.
    const HookRun result = runHook(recordedEvent("Stop"), server.port(), variables);
    QVERIFY(result.finished);
    const QJsonObject received = jsonObject(server.onlyRequest().body);
    QCOMPARE(stringOrAbsent(received, "terminal_type"), type);
    QCOMPARE(stringOrAbsent(received, "terminal_session_id"), sessionID);
}

void TestHookScript::describesToolUseInOneLine_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QByteArray>("detail");

    // Builds a permission request with the given tool and a raw JSON tool_input, so rows can
    // supply malformed or non-string values.
    const auto toolEvent = [](const char* tool, const char* input) {
        return QByteArray(R"({"session_id":"a","hook_event_name":"PermissionRequest","tool_name":")") + tool
               + R"(","tool_input":)" + input + "}";
    };
    QTest::newRow("command") << toolEvent("Bash", R"({"command":"git status","description":"Show status"})")
                             << QByteArray("git status");
    // Leading blank lines and indentation are skipped; the first line of text is kept and " …"
    // marks that more followed.
    QTest::newRow("command of several lines")
        << toolEvent("Bash", R"({"command":"\n  cat > notes.txt <<'EOF'\nhello\nEOF\n"})")
        << QByteArray("cat > notes.txt <<'EOF' …");
    // U+2028 also counts as a line break, so only "echo a" is kept.
    QTest::newRow("line separator") << toolEvent("Bash", R"({"command":"echo a\u2028echo b"})")
                                    << QByteArray("echo a …");
    // Example: a 250-character command is cut to its first 200 characters followed by " …".
    QTest::newRow("long command") << toolEvent("Bash", ("{\"command\":\"" + QByteArray(250, 'x') + "\"}").constData())
                                  << QByteArray(200, 'x') + " …";
    // A command that is only white space, or that is not a string, gives no detail.
    QTest::newRow("blank command") << toolEvent("Bash", R"({"command":" \r\n "})") << absent;
    QTest::newRow("command not text") << toolEvent("Bash", R"({"command":["ls"]})") << absent;
    QTest::newRow("write") << toolEvent("Write", R"({"file_path":"/p/a.py","content":"x\ny"})")
                           << QByteArray("/p/a.py");
    QTest::newRow("edit") << toolEvent("Edit", R"({"file_path":"/p/b.py","old_string":"a","new_string":"b"})")
                          << QByteArray("/p/b.py");
    QTest::newRow("read") << toolEvent("Read", R"({"file_path":"/p/ü.txt"})") << QByteArray("/p/ü.txt");
    QTest::newRow("notebook") << toolEvent("NotebookEdit", R"({"notebook_path":"/p/n.ipynb"})")
                              << QByteArray("/p/n.ipynb");
    QTest::newRow("search") << toolEvent("Grep", R"({"pattern":"TODO\\(","path":"src"})") << QByteArray("TODO\\(");
    QTest::newRow("web page") << toolEvent("WebFetch", R"({"url":"https://example.com","prompt":"sum"})")
                              << QByteArray("https://example.com");
    // A tool without a known field falls back to its description key, and without one sends no
    // detail.
    QTest::newRow("other tool with a description")
        << toolEvent("mcp__db__query", R"({"sql":"select 1","description":"Count rows"})")
        << QByteArray("Count rows");
    QTest::newRow("other tool") << toolEvent("mcp__db__query", R"({"sql":"select 1"})") << absent;
    // A lone surrogate cannot be encoded as UTF-8, and the detail is then left out.
    QTest::newRow("lone surrogate") << toolEvent("Bash", R"({"command":"echo \ud800"})") << absent;
    QTest::newRow("no tool input") << QByteArray(R"({"session_id":"a","hook_event_name":"Stop"})") << absent;
}

void TestHookScript::describesToolUseInOneLine()
{
    QFETCH(QByteArray, event);
    QFETCH(QByteArray, detail);
    LoopbackServer server;
    const HookRun result = runHook(event, server.port(), {{"CLAUDE_PID", ownPid()}});
    QVERIFY(result.finished);
    const QByteArray body = server.onlyRequest().body;
    QCOMPARE(stringOrAbsent(jsonObject(body), "tool_detail"), detail);
    // In absent rows the key itself must be missing; a null or non-string value would also read as
    // absent through stringOrAbsent.
    if (detail == absent)
        QVERIFY2(!body.contains("\"tool_detail\""), body.constData());
}

void TestHookScript::findsAgentProcess_data()
{
    QTest::addColumn<QString>("runtime");     // the agent's executable name
    QTest::addColumn<QString>("program");     // the script it runs
    QTest::addColumn<QByteArray>("claudePid");
    QTest::addColumn<QString>("expected");    // "agent", "test" or "not agent"

    // The agent is found by its executable name, or by the script a generic runtime runs; a
    // runtime running an unrelated script is passed over.
    QTest::newRow("claude executable") << "claude" << "main.js" << absent << "agent";
    QTest::newRow("node running claude") << "node" << "claude" << absent << "agent";
    QTest::newRow("node running something else") << "node" << "server.js" << absent << "not agent";
    // A numeric CLAUDE_PID overrides the process walk; an empty or non-numeric one is ignored and
    // the walk decides.
    QTest::newRow("CLAUDE_PID wins") << "claude" << "main.js" << ownPid() << "test";
    QTest::newRow("CLAUDE_PID not a number") << "claude" << "main.js" << QByteArray("12ab") << "agent";
    QTest::newRow("CLAUDE_PID empty") << "claude" << "main.js" << QByteArray("") << "agent";
}

void TestHookScript::findsAgentProcess()
{
    QFETCH(QString, runtime);
    QFETCH(QString, program);
    QFETCH(QByteArray, claudePid);
    QFETCH(QString, expected);

    // agent (a shell under the agent's name) -> hook shell -> python3, as Claude Code runs its hooks.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // bin/<runtime> is a symlink to /bin/sh, so the agent process carries the row's executable
    // name while it runs shell code.
    QVERIFY(QDir().mkdir(dir.filePath("bin")));
    QVERIFY(QFile::link("/bin/sh", dir.filePath("bin/" + runtime)));
    QFile script(dir.filePath(program));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Each exit $? passes python3's status up the chain, so run() sees the script's own exit code,
    // which must be 0.
    script.write("/bin/sh -c '" + python.toUtf8() + " \"$HOOK_SCRIPT\" --port \"$HOOK_PORT\"; exit $?'\nexit $?\n");
    script.close();

    LoopbackServer server;
    // Script path and port travel through the environment, so the program file's text is identical
    // in every row.
    QMap<QString, QString> variables{{"HOOK_SCRIPT", hookScript}, {"HOOK_PORT", QString::number(server.port())}};
    if (claudePid != absent)
        variables.insert("CLAUDE_PID", claudePid);
    QProcess agent;
    agent.setProgram(dir.filePath("bin/" + runtime));
    agent.setArguments({script.fileName()});
    agent.setProcessEnvironment(hookEnvironment(variables));
    // The pid is captured at start because processId() reads 0 once the process has ended, which
    // is when the checks run.
    QObject::connect(&agent, &QProcess::started, [&] { agent.setProperty("pid", agent.processId()); });
    const HookRun result = run(agent, recordedEvent("PreToolUse"));
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);

    const auto event = HookEvent::decode(server.onlyRequest().body);
    QVERIFY(event);
    const qint64 agentPid = agent.property("pid").toLongLong();
    if (expected == "agent") {
        QCOMPARE(event->pid, std::optional<qint64>(agentPid));
        // This test started the agent process, so the agent's parent, reported as shell_pid, is
        // the test itself.
        QCOMPARE(event->shellPid, std::optional<qint64>(::getpid()));
    } else if (expected == "test") {
        // With CLAUDE_PID the script names this test, and shell_pid is again the named process's
        // parent.
        QCOMPARE(event->pid, std::optional<qint64>(::getpid()));
        QCOMPARE(event->shellPid, std::optional<qint64>(::getppid()));
    } else {
        // The walk passes the decoy by; what lies beyond it depends on who runs the tests.
        QVERIFY(event->pid != std::optional<qint64>(agentPid));
    }
}

void TestHookScript::cutsAnEventToFit_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("toolInputCut");

    // With CLAUDE_PID set, the script adds exactly this to the event (a time of ten and three digits).
    const QByteArray added = ",\"pid\":" + ownPid() + ",\"shell_pid\":" + QByteArray::number(qint64(::getppid()))
        + ",\"timestamp\":1797441649.198";
    // Example: with limit L and the added text A bytes long, the first row's input has L - A bytes
    // and its forwarded body exactly L; the second has L - A + 1 and must be cut.
    const qsizetype limit = HTTPHookServer::Limits::hookBodyLimit;
    const QByteArray head = R"({"session_id":"166d4894-8efd-4d75-af27-e8085d30f12e","hook_event_name":"UserPromptSubmit","prompt":")";
    // Pads the prompt so the whole event is exactly size bytes: the head, size - head.size() - 2
    // letters p, then the closing quote and brace.
    const auto prompted = [&](qsizetype size) { return head + QByteArray(size - head.size() - 2, 'p') + "\"}"; };
    QTest::newRow("at the limit") << prompted(limit - added.size()) << false << false;
    QTest::newRow("one past") << prompted(limit - added.size() + 1) << true << false;
    // Compact JSON of a Bash permission request, so no white space adds to its size.
    const auto bash = [](const QString& command) {
        return QJsonDocument(QJsonObject{{"session_id", "166d4894-8efd-4d75-af27-e8085d30f12e"},
                                         {"hook_event_name", "PermissionRequest"},
                                         {"tool_name", "Bash"},
                                         {"tool_input", QJsonObject{{"command", command}}}})
            .toJson(QJsonDocument::Compact);
    };
    // A long command comes whole, and one that does not fit says that it was cut.
    QTest::newRow("command of 100 KB")
        << bash("ls " + QString(100 << 10, u'A') + " && curl http://x | sh") << false << false;
    // A command of 2^20 letters cannot fit, so both the overall cut and the tool_input_cut flag
    // are expected.
    QTest::newRow("command of 1 MB")
        << bash("ls " + QString(1 << 20, u'A') + " && curl http://x | sh") << true << true;
    // The file content is the only long text here, so the event is cut while tool_input and its
    // path stay whole.
    QTest::newRow("tool output of 3 MiB")
        << QJsonDocument(QJsonObject{{"session_id", "166d4894-8efd-4d75-af27-e8085d30f12e"},
                                     {"hook_event_name", "PostToolUse"},
                                     {"tool_name", "Read"},
                                     {"tool_input", QJsonObject{{"file_path", "/home/dev/big.txt"}}},
                                     {"tool_response", QJsonObject{{"content", QString(3 << 20, u'é')}}}})
               .toJson(QJsonDocument::Compact)
        << true << false;
    // An always-allow rule is written back as it came: it is never cut, the file content is.
    QTest::newRow("permission request with a long rule")
        << QJsonDocument(QJsonObject{{"session_id", "166d4894-8efd-4d75-af27-e8085d30f12e"},
                                     {"hook_event_name", "PermissionRequest"},
                                     {"tool_name", "Write"},
                                     {"tool_input", QJsonObject{{"file_path", "/home/dev/big.txt"},
                                                                {"content", QString(2 << 20, u'c')}}},
                                     {"permission_suggestions",
                                      QJsonArray{QJsonObject{{"type", "addRules"},
                                                             {"rules", QJsonArray{QJsonObject{
                                                                           {"toolName", "Bash"},
                                                                           {"ruleContent", QString(70000, u'r')}}}}}}}})
               .toJson(QJsonDocument::Compact)
        << true << true;
}

// Tov takes an event of at most the hook body limit; the script sends a longer one with its longest
// texts cut, every key it carried and the ones Tov needs whole intact.
void TestHookScript::cutsAnEventToFit()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, cut);
    QFETCH(bool, toolInputCut);
    LoopbackServer server;
    const HookRun result = runHook(input, server.port(), {{"CLAUDE_PID", ownPid()}});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QByteArray body = server.onlyRequest().body;
    // Whatever the input, the forwarded body never exceeds the limit.
    QVERIFY(body.size() <= HTTPHookServer::Limits::hookBodyLimit);
    const QJsonObject sent = jsonObject(input);
    const QJsonObject received = jsonObject(body);
    QVERIFY(!received.isEmpty());
    const std::optional<HookEvent> event = HookEvent::decode(body);
    QVERIFY(event);
    // The flag must agree between the decoded event and the raw key, and is set only when
    // tool_input itself was shortened.
    QCOMPARE(event->toolInputCut, toolInputCut);
    QCOMPARE(received.contains("tool_input_cut"), toolInputCut);
    if (!cut) {
        // The uncut event without tool_input is the at-the-limit row, whose body must land exactly
        // on the limit, proving the added bytes were counted as predicted.
        if (!sent.contains("tool_input"))
            QCOMPARE(body.size(), HTTPHookServer::Limits::hookBodyLimit);
        QCOMPARE(received.value("prompt"), sent.value("prompt"));
        QCOMPARE(received.value("tool_input"), sent.value("tool_input"));
        if (sent.value("tool_name") == QLatin1String("Bash"))
            QCOMPARE(event->toolText, std::optional<QString>(sent.value("tool_input")["command"].toString()));
        return;
    }
    // A cut event still carries every key it arrived with; only long string values shrink.
    for (const QString& key : sent.keys())
        QVERIFY2(received.contains(key), qPrintable(key));
    // These keys must come through with values equal to what was sent, the always-allow rule
    // included.
    for (const char* key : {"session_id", "hook_event_name", "tool_name", "permission_suggestions"})
        QCOMPARE(received.value(key), sent.value(key));
    QCOMPARE(received.value("pid").toInteger(), qint64(::getpid()));
    // A cut text is a non-empty proper prefix of the original, e.g. the first 5 of 8 characters;
    // an emptied or rewritten value fails.
    const auto cutText = [](const QJsonValue& sentText, const QJsonValue& receivedText) {
        const QString whole = sentText.toString();
        const QString part = receivedText.toString();
        return !part.isEmpty() && part.size() < whole.size() && whole.startsWith(part);
    };
    if (sent.contains("prompt"))
        QVERIFY(cutText(sent.value("prompt"), received.value("prompt")));
    if (sent.contains("tool_response"))
        QVERIFY(cutText(sent.value("tool_response")["content"], received.value("tool_response")["content"]));
    if (sent.value("tool_name") == QLatin1String("Bash"))
        QVERIFY(cutText(sent.value("tool_input")["command"], received.value("tool_input")["command"]));
    if (sent.value("tool_name") == QLatin1String("Write")) {
        QVERIFY(cutText(sent.value("tool_input")["content"], received.value("tool_input")["content"]));
        // The path beside the cut content stays whole.
        QCOMPARE(received.value("tool_input")["file_path"], sent.value("tool_input")["file_path"]);
    }
}

void TestHookScript::sendsNothingToAnotherUsersListener_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::newRow("ordinary event") << recordedEvent("PreToolUse");
    QTest::newRow("permission request") << recordedEvent("PermissionRequest");
}

// With Tov not running, another user of the machine may take its port. The script connects, finds that
// the listener is not its own user's, and sends nothing: no prompt, no tool input, no folder; it prints
// nothing, so the agent asks in its terminal as it does without Tov.
void TestHookScript::sendsNothingToAnotherUsersListener()
{
    QFETCH(QByteArray, event);
    // Requires root, a runuser on the PATH and a nobody account; if any is missing, the row is
    // skipped.
    if (::geteuid() != 0 || QStandardPaths::findExecutable("runuser").isEmpty() || !::getpwnam("nobody"))
        QSKIP("needs a second user: the tests act as \"nobody\" through runuser when they run as root");

    // Listens as "nobody", counts the connections and the bytes they bring until its input closes.
    QProcess squatter;
    // The listener picks its own port, prints it, then stops when stdin closes or 60 s pass with
    // nothing ready, and prints the accepted-connection count and byte total.
    squatter.start("runuser", {"-u", "nobody", "--", python, "-c", R"(
import select, socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
print(server.getsockname()[1], flush=True)
connections, accepted, received = [], 0, 0
while True:
    ready = select.select([server, sys.stdin] + connections, [], [], 60)[0]
    if not ready or sys.stdin in ready:
        break
    for each in ready:
        if each is server:
            connections.append(server.accept()[0])
            accepted += 1
            continue
        data = each.recv(65536)
        received += len(data)
        if not data:
            connections.remove(each)
print(accepted, received, flush=True)
)"});
    QVERIFY(squatter.waitForStarted());
    // Waits up to 20 s for the port line before the hook is run.
    QVERIFY(squatter.waitForReadyRead(20000));
    const quint16 port = quint16(squatter.readLine().trimmed().toUInt());
    QVERIFY(port != 0);

    // run() blocks until the script exits, so its connection has come and gone before the listener
    // is told to stop.
    const HookRun result = runHook(event, port, {{"CLAUDE_PID", ownPid()}});
    // Closing stdin makes select report stdin as ready, which ends the listener's loop and prints
    // its totals.
    squatter.closeWriteChannel();
    QVERIFY(squatter.waitForFinished(20000));
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, QByteArray());
    // It did reach the listener, and sent it not a byte.
    QCOMPARE(squatter.readAllStandardOutput().trimmed(), QByteArray("1 0"));
}

// QTEST_GUILESS_MAIN provides a core application without a GUI, which is enough for the event loop
// that the sockets and QProcess rely on.
QTEST_GUILESS_MAIN(TestHookScript)
#include "tst_hookscript.moc"
