#include "control/kittyremotecontrol.h"
#include "opendescriptors.h"
#include "tst_terminalbridge_support.h"

#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <unistd.h>

using namespace std::chrono_literals;
using Command = KittyRemoteControl::Command;

// The type must be registered as a metatype so that QTest::addColumn and QFETCH can carry it as a
// data column.
Q_DECLARE_METATYPE(std::optional<KittyRemoteControl::Socket>)

class TestKittyRemoteControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void unixSocket_data();
    void unixSocket();
    void typedBytesNeverChangeTheRequest_data();
    void typedBytesNeverChangeTheRequest();
    void sendsEachCommandInTurn();
    void reachesAnAbstractSocket();
    void failuresEndTheSequence_data();
    void failuresEndTheSequence();

private:
    // The temporary home made current in initTestCase; every socket file the tests create is
    // placed inside it.
    QTemporaryDir m_home;
};

void TestKittyRemoteControl::initTestCase()
{
    QVERIFY(m_home.isValid());
    useTemporaryHome(m_home);
    // The debug log stays open once written: open it now, so that it counts before and after each test.
    debugLog(QStringLiteral("TestKittyRemoteControl starts"));
}

void TestKittyRemoteControl::init()
{
    // init runs before every test function and every data row, so debugLogLines() sees only the
    // current row's lines; the checks for an empty log depend on this.
    clearDebugLog();
}

void TestKittyRemoteControl::unixSocket_data()
{
    using Socket = KittyRemoteControl::Socket;
    QTest::addColumn<QString>("listenOn");
    QTest::addColumn<std::optional<Socket>>("socket");

    QTest::newRow("socket file") << "unix:/tmp/kitty-1000" << std::optional(Socket{"/tmp/kitty-1000", false});
    QTest::newRow("relative socket file") << "unix:kitty.sock" << std::optional(Socket{"kitty.sock", false});
    // A leading @ marks the abstract namespace and is dropped from the name; "unix:@" alone is
    // kept as a file named "@".
    QTest::newRow("abstract name") << "unix:@mykitty" << std::optional(Socket{"mykitty", true});
    QTest::newRow("lone @ is a file name") << "unix:@" << std::optional(Socket{"@", false});
    // Only the unix: protocol with a non-empty address gives a socket; tcp, an empty address, an
    // empty string and a bare path give none.
    QTest::newRow("tcp") << "tcp:localhost:12488" << std::optional<Socket>();
    QTest::newRow("no address") << "unix:" << std::optional<Socket>();
    QTest::newRow("empty") << "" << std::optional<Socket>();
    QTest::newRow("no protocol") << "/tmp/kitty" << std::optional<Socket>();
}

void TestKittyRemoteControl::unixSocket()
{
    QFETCH(QString, listenOn);
    QFETCH(std::optional<KittyRemoteControl::Socket>, socket);
    QCOMPARE(KittyRemoteControl::unixSocket(listenOn), socket);
}

void TestKittyRemoteControl::typedBytesNeverChangeTheRequest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("quotes and braces") << QByteArray(R"("}, "cmd": "close-window", "x": {")");
    QTest::newRow("the frame's own end") << QByteArray("before\x1b\\after\x1bP@kitty-cmd{}\x1b\\");
    QTest::newRow("NUL and line breaks") << QByteArray("a\0b\r\nc", 7);
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x80");
    QTest::newRow("beyond ASCII") << QString::fromUtf8("é 😀 ⇺").toUtf8();
    QTest::newRow("long") << QByteArray(200000, 'x');
}

// Typed text is data: it travels base64-encoded inside JSON that Tov writes, so whatever it holds the
// request stays one frame naming one command for one window, and kitty gets the bytes back as they were.
void TestKittyRemoteControl::typedBytesNeverChangeTheRequest()
{
    QFETCH(QByteArray, bytes);
    const QByteArray request = KittyRemoteControl::request(Command::sendText("7", bytes));
    QVERIFY(request.startsWith("\x1bP@kitty-cmd{"));
    QVERIFY(request.endsWith("}\x1b\\"));
    // Exactly two ESC bytes, the one that opens the frame and the one in its terminator, so an ESC
    // in the data (as in "the frame's own end") never reaches the frame unencoded.
    QCOMPARE(request.count('\x1b'), 2);
    // Every other byte must be printable ASCII, so NUL, line breaks and bytes that are not UTF-8
    // never appear raw in the frame.
    for (const char byte : request)
        QVERIFY(byte == '\x1b' || (byte >= 0x20 && byte < 0x7f));

    // The prefix "\x1bP@kitty-cmd" is 1+1+1+9 = 12 bytes and the terminator "\x1b\\" is 2, so size
    // - 14 bytes from offset 12 leaves exactly the JSON object with its braces.
    const QJsonObject body = QJsonDocument::fromJson(request.mid(12, request.size() - 14)).object();
    // QJsonObject returns its keys sorted, which is why the expected list is in alphabetical
    // order.
    QCOMPARE(body.keys(), (QStringList{"cmd", "no_response", "payload", "version"}));
    QCOMPARE(body.value("cmd").toString(), "send-text");
    QCOMPARE(body.value("no_response").toBool(), true);
    const QJsonObject payload = body.value("payload").toObject();
    QCOMPARE(payload.keys(), (QStringList{"data", "match"}));
    QCOMPARE(payload.value("match").toString(), "id:7");
    const QString data = payload.value("data").toString();
    QVERIFY(data.startsWith("base64:"));
    // With AbortOnBase64DecodingErrors, malformed base64 decodes to an empty array; no row's bytes
    // are empty, so a bad encoding fails this comparison.
    QCOMPARE(QByteArray::fromBase64(data.mid(7).toLatin1(), QByteArray::AbortOnBase64DecodingErrors), bytes);
}

// Each command on a connection of its own, the next only once the one before was taken and its pause has
// passed; kitty's answer to a focus, a close or a read of the screen is waited for, and the last one's
// text comes back.
void TestKittyRemoteControl::sendsEachCommandInTurn()
{
    const QMap<int, QString> before = openDescriptors();
    {
        KittySocketStandIn kitty(m_home.filePath("kitty.sock"));
        // The reply that contains text is checked against the outcome, which carries the answer to
        // get-text, the last command in the list.
        kitty.answerWith(QByteArray(R"({"ok": true, "data": "\u276f 1. Yes\n"})"));
        KittyRemoteControl control;
        std::optional<std::pair<bool, QString>> outcome;
        control.send(*KittyRemoteControl::unixSocket(kitty.listenOn()),
                     {Command::sendText("7", "ls -l"), Command::sendText("7", "\r", 100ms), Command::focusWindow("7"),
                      Command::closeWindow("8"), Command::getText("7")},
                     [&outcome](bool succeeded, const QString& answer) { outcome = {succeeded, answer}; });
        waitUntilIdle(control);
        QCOMPARE(outcome, (std::pair<bool, QString>{true, QString::fromUtf8("❯ 1. Yes\n")}));
        QCOMPARE(kitty.requests().size(), 5);
        QStringList commands;
        for (const KittySocketStandIn::Request& request : kitty.requests())
            commands << request.command + ' ' + request.payload.value("match").toString() + (request.answered ? " answered" : "");
        QCOMPARE(commands, (QStringList{"send-text id:7", "send-text id:7", "focus-window id:7 answered",
                                        "close-window id:8 answered", "get-text id:7 answered"}));
        QCOMPARE(kitty.requests().at(4).payload.value("extent").toString(), "screen");
        // "DQ==" is the base64 encoding of the single byte 0x0D, the "\r" sent after a pause of
        // 100 ms.
        QCOMPARE(kitty.requests().at(1).payload.value("data").toString(), "base64:DQ==");
        QCOMPARE(debugLogLines(), QStringList());
    }
    QVERIFY2(openDescriptors().size() == before.size(), qPrintable(descriptorsAddedSince(before)));
}

void TestKittyRemoteControl::reachesAnAbstractSocket()
{
    // The process id keeps this abstract name different from the name used by any other run of the
    // test.
    const QString name = QStringLiteral("tov-test-kitty-%1").arg(QCoreApplication::applicationPid());
    KittySocketStandIn kitty(name, true);
    QCOMPARE(kitty.listenOn(), "unix:@" + name);
    KittyRemoteControl control;
    control.send(*KittyRemoteControl::unixSocket(kitty.listenOn()), {Command::focusWindow("3")});
    waitUntilIdle(control);
    QCOMPARE(kitty.requests().size(), 1);
    QCOMPARE(debugLogLines(), QStringList());
}

void TestKittyRemoteControl::failuresEndTheSequence_data()
{
    // logPattern is a regular expression that must match the single line the failure writes to the
    // log.
    QTest::addColumn<QString>("kitty");   // what answers: "refuses", "silent", "closes", "nobody", "another user"
    QTest::addColumn<QString>("logPattern");

    QTest::newRow("kitty refuses") << "refuses"
                                   << "^TerminalBridge: kitty refused focus-window: No matching windows for: id:9$";
    // The 0.3 s in the message is the 300 ms limit given to the control further down.
    QTest::newRow("no answer within the limit")
        << "silent" << "^TerminalBridge: kitty at unix:/.+/kitty.sock did not take focus-window within 0.3 s$";
    QTest::newRow("closed without an answer")
        << "closes" << "^TerminalBridge: kitty at unix:/.+/kitty.sock closed the connection without taking focus-window$";
    QTest::newRow("nobody listens") << "nobody" << "^TerminalBridge: cannot reach kitty at unix:/.+/kitty.sock: .+";
    // Any user may listen on a name in the abstract namespace.
    QTest::newRow("another user listens")
        << "another user" << "^TerminalBridge: kitty at unix:@tov-test-\\d+ belongs to another user: focus-window not sent$";
}

// A focus that fails is logged with its reason and ends its sequence: the close after it is never sent,
// and nothing of the connection stays open.
void TestKittyRemoteControl::failuresEndTheSequence()
{
    QFETCH(QString, kitty);
    QFETCH(QString, logPattern);

    QString path = m_home.filePath("kitty.sock");
    bool abstract = false;
    QProcess otherUser;
    // Another user is simulated by a Python listener that switches to uid and gid 65534 before it
    // binds the abstract name, so the socket's owner is not the test's user; only root can make
    // that switch.
    if (kitty == "another user") {
        if (::geteuid() != 0)
            QSKIP("needs root, to listen as another user");
        // Prints every byte it is sent.
        path = QStringLiteral("tov-test-%1").arg(QCoreApplication::applicationPid());
        abstract = true;
        otherUser.start("/usr/bin/python3",
                        {"-c", "import os, socket, sys\n"
                               "s = socket.socket(socket.AF_UNIX)\n"
                               "os.setgid(65534); os.setuid(65534)\n"
                               "s.bind('\\0' + sys.argv[1]); s.listen(5); print('ready', flush=True)\n"
                               "while True:\n"
                               "    c, _ = s.accept(); print(repr(c.recv(65536)), flush=True); c.close()\n",
                         path});
    }
    // Kills the listener on every exit from the test, including a failed QVERIFY, and waits for it
    // to end.
    const auto stopOtherUser = qScopeGuard([&otherUser] {
        otherUser.kill();
        otherUser.waitForFinished(10000);
    });
    // Waits until the listener prints "ready", so the name is bound before the control tries to
    // connect.
    if (otherUser.state() != QProcess::NotRunning) {
        QVERIFY(otherUser.waitForReadyRead(30000));
        QCOMPARE(otherUser.readLine().trimmed(), QByteArray("ready"));
    }
    const QMap<int, QString> before = openDescriptors();
    {
        std::unique_ptr<KittySocketStandIn> standIn;
        if (kitty != "nobody" && kitty != "another user") {
            standIn = std::make_unique<KittySocketStandIn>(path);
            if (kitty == "refuses")
                standIn->answerWith(QByteArray(R"({"ok": false, "error": "No matching windows\n for: id:9"})"));
            else if (kitty == "silent")
                standIn->answerWith(std::nullopt);
            else
                standIn->answerWith(QByteArray());
        }
        KittyRemoteControl control(300ms);
        std::optional<bool> outcome;
        control.send(KittyRemoteControl::Socket{path, abstract}, {Command::focusWindow("9"), Command::closeWindow("9")},
                     [&outcome](bool succeeded, const QString&) { outcome = succeeded; });
        waitUntilIdle(control);
        // The callback is still called on failure, and it reports false.
        QCOMPARE(outcome, std::optional<bool>(false));
        if (standIn)
            QCOMPARE(standIn->requests().size(), 1);
        const QStringList lines = debugLogLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(QRegularExpression(logPattern).match(lines.first()).hasMatch(), qPrintable(lines.first()));
        // Removes the socket file so that a later row, such as "nobody", finds nothing at that
        // path.
        QFile::remove(path);
    }
    QVERIFY2(openDescriptors().size() == before.size(), qPrintable(descriptorsAddedSince(before)));
    if (otherUser.state() == QProcess::Running) {
        // The return value is ignored because silence is a pass; whatever the listener printed
        // must not contain a kitty-cmd frame, so nothing was sent to it.
        otherUser.waitForReadyRead(2000);
        const QByteArray heard = otherUser.readAll();
        QVERIFY2(!heard.contains("kitty-cmd"), heard.constData());
    }
}

QTEST_GUILESS_MAIN(TestKittyRemoteControl)
#include "tst_kittyremotecontrol.moc"
