#pragma once

// Shared by the terminal bridge and agent launch tests: a stand-in for programs this platform lacks
// (osascript) or that a test must observe (kitty), the debug log's lines, and a fake list of running
// applications for the applications Linux never runs (iTerm2, Terminal).

#include "control/terminalbridge.h"
#include "platform/childprocessrunner.h"
#include "platform/processchecker.h"
#include "platform/processinfo.h"
#include "core/debuglog.h"
#include "platform/runningapplications.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

// The whole file, or nothing when it cannot be read.
inline QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A shell script at <dir>/<name> that records each call (its arguments, its standard input and its working
// folder, one folder per call), writes <dir>/<name>.stdout and <dir>/<name>.stderr when present to its
// standard output and error, and exits with the status written to <dir>/<name>.status ("hang" sleeps
// instead). A call with an argument that has an answer of its own (answer()) writes that instead and exits
// with status 0.
class RecordingStandIn
{
public:
    struct Call {
        QStringList arguments;
        QByteArray input;
        QString folder;
    };

    RecordingStandIn(const QString& directory, const QString& name)
        : m_path(directory + QLatin1Char('/') + name), m_calls(m_path + QStringLiteral(".calls"))
    {
        QFile script(m_path);
        if (!script.open(QIODevice::WriteOnly))
            qFatal("cannot write stand-in %s", qPrintable(m_path));
        script.write(R"(#!/bin/sh
call="$0.calls/$(date +%s%N)-$$"
mkdir -p "$call.part"
printf '%s\0' "$@" > "$call.part/arguments"
pwd -P > "$call.part/folder"
cat > "$call.part/input"
mv "$call.part" "$call"
for argument in "$@"; do
    case "$argument" in */*|.*) continue ;; esac
    [ -f "$0.answer.$argument" ] && exec cat "$0.answer.$argument"
done
[ -f "$0.stdout" ] && cat "$0.stdout"
[ -f "$0.stderr" ] && cat "$0.stderr" >&2
status=$(cat "$0.status" 2>/dev/null || echo 0)
[ "$status" = hang ] && exec sleep 60
exit "$status"
)");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        reset();
    }

    QString path() const { return m_path; }

    void reset(const QByteArray& status = "0", const QByteArray& standardOutput = {},
               const QByteArray& standardError = {})
    {
        QDir(m_calls).removeRecursively();
        write(QStringLiteral(".status"), status);
        write(QStringLiteral(".stdout"), standardOutput);
        write(QStringLiteral(".stderr"), standardError);
    }

    // What a call with the argument (a subcommand: "list-panes", "ls") writes to its standard output from
    // now on, whatever the other calls do.
    void answer(const QString& argument, const QByteArray& standardOutput)
    {
        QFile file(m_path + QStringLiteral(".answer.") + argument);
        if (file.open(QIODevice::WriteOnly))
            file.write(standardOutput);
    }

    // Every finished call so far, in the order they started.
    QList<Call> recorded() const
    {
        QList<Call> calls;
        QDir directory(m_calls);
        for (const QString& name : directory.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (name.endsWith(QStringLiteral(".part")))
                continue;
            QStringList arguments = QString::fromUtf8(fileContents(directory.filePath(name + "/arguments"))).split(QChar(0));
            arguments.removeLast(); // after the last NUL
            calls << Call{arguments, fileContents(directory.filePath(name + "/input")),
                          QString::fromUtf8(fileContents(directory.filePath(name + "/folder"))).chopped(1)};
        }
        return calls;
    }

    // The argument lists of every finished call so far, in the order they started.
    QList<QStringList> calls() const
    {
        QList<QStringList> arguments;
        for (const Call& call : recorded())
            arguments << call.arguments;
        return arguments;
    }

    // What every finished call so far read from its standard input, in the order they started.
    QList<QByteArray> inputs() const
    {
        QList<QByteArray> inputs;
        for (const Call& call : recorded())
            inputs << call.input;
        return inputs;
    }

private:
    void write(const QString& suffix, const QByteArray& content) const
    {
        QFile file(m_path + suffix);
        if (content.isEmpty() && suffix != QStringLiteral(".status"))
            file.remove();
        else if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }

private:
    QString m_path;
    QString m_calls;
};

// The calls but those that asked a terminal which processes run in its panes or windows (`tmux list-panes`,
// `kitty @ ls`), which precede whatever Tov sends a pane or window.
inline QList<QStringList> withoutProofs(const QList<QStringList>& calls)
{
    QList<QStringList> sent;
    for (const QStringList& call : calls) {
        if (call.value(2) != QLatin1String("list-panes") && call.value(2) != QLatin1String("ls"))
            sent << call;
    }
    return sent;
}

// What every call but those asking for panes or windows read from its standard input.
inline QList<QByteArray> inputsWithoutProofs(const RecordingStandIn& standIn)
{
    QList<QByteArray> inputs;
    for (const RecordingStandIn::Call& call : standIn.recorded()) {
        if (!withoutProofs({call.arguments}).isEmpty())
            inputs << call.input;
    }
    return inputs;
}

// A stand-in for a kitty's remote-control socket, for what a test must observe or control (an answer that
// never comes): it records each request it reads, one a connection, and answers those that ask for an
// answer with the answer set (empty: it closes the connection without a word; none: it keeps the
// connection open and silent). `ls`, which asks for its windows, it answers with the listing set and
// counts apart.
class KittySocketStandIn : public QObject
{
public:
    struct Request {
        QString command;
        QJsonObject payload;
        bool answered = false;
        QByteArray bytes;   // the whole request as read
    };

    explicit KittySocketStandIn(const QString& name, bool abstract = false)
    {
        if (abstract)
            m_server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
        QLocalServer::removeServer(name);
        if (!m_server.listen(name))
            qFatal("cannot listen on %s: %s", qPrintable(name), qPrintable(m_server.errorString()));
        QObject::connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* connection = m_server.nextPendingConnection())
                take(connection);
        });
    }

    // What KITTY_LISTEN_ON would say for this socket.
    QString listenOn() const
    {
        return QStringLiteral("unix:") + (m_server.socketOptions() & QLocalServer::AbstractNamespaceOption
                                              ? QStringLiteral("@") + m_server.serverName()
                                              : m_server.fullServerName());
    }

    void answerWith(const std::optional<QByteArray>& answer) { m_answer = answer; }
    // kitty's JSON list of its windows (AgentStandIn::kittyWindow), for `ls`.
    void listWindows(const QByteArray& listing) { m_listing = listing; }
    const QList<Request>& requests() const { return m_requests; }
    int listings() const { return m_listings; }
    void clear() { m_requests.clear(); }

private:
    void take(QLocalSocket* connection)
    {
        connection->setParent(this);
        auto read = std::make_shared<QByteArray>();
        QObject::connect(connection, &QLocalSocket::readyRead, this, [this, connection, read] {
            *read += connection->readAll();
            const QByteArray& bytes = *read;
            if (!bytes.endsWith("\x1b\\"))
                return;
            const qsizetype start = bytes.indexOf('{');
            const QJsonObject body = QJsonDocument::fromJson(bytes.mid(start, bytes.size() - start - 2)).object();
            Request request{body.value("cmd").toString(), body.value("payload").toObject(),
                            !body.value("no_response").toBool(), bytes};
            if (request.command == QLatin1String("ls")) {
                ++m_listings;
                connection->write("\x1bP@kitty-cmd"
                                  + QJsonDocument(QJsonObject{{"ok", true}, {"data", QString::fromUtf8(m_listing)}})
                                        .toJson(QJsonDocument::Compact)
                                  + "\x1b\\");
                connection->disconnectFromServer();
                return;
            }
            m_requests << request;
            if (request.answered && m_answer) {
                if (!m_answer->isEmpty())
                    connection->write("\x1bP@kitty-cmd" + *m_answer + "\x1b\\");
                connection->disconnectFromServer();
            }
        });
        QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    }

    QLocalServer m_server;
    std::optional<QByteArray> m_answer = QByteArray(R"({"ok": true})");
    QByteArray m_listing = "[]";
    int m_listings = 0;
    QList<Request> m_requests;
};

// A stand-in for an agent process: a real process that sleeps on a terminal of its own (a pseudo-terminal
// whose session it leads, in front on it, as a program started in a terminal window is), started with the
// environment given (on top of this one's, less what names a terminal), so that its /proc environment names
// the terminal a test chooses. Stopped by its PID.
class AgentStandIn
{
public:
    // Without `onTerminal`, in a session of its own with no terminal, as a program started by another one in
    // the background (a `claude -p` run by an agent's Bash tool). `program` runs instead of sleep where given.
    explicit AgentStandIn(const QMap<QString, QString>& environment = {}, bool onTerminal = true,
                          const QStringList& program = {QStringLiteral("/bin/sleep"), QStringLiteral("600")})
    {
        m_terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_terminal < 0 || ::grantpt(m_terminal) != 0 || ::unlockpt(m_terminal) != 0)
            qFatal("cannot open a pseudo-terminal for an agent stand-in");
        m_terminalPath = QString::fromLocal8Bit(::ptsname(m_terminal));
        QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"KITTY_LISTEN_ON", "KITTY_WINDOW_ID", "TMUX", "TMUX_PANE"})
            inherited.remove(QLatin1String(name));
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            inherited.insert(it.key(), it.value());
        inherited.insert(QStringLiteral("TOV_AGENT_STAND_IN"), QStringLiteral("1"));
        m_process.setProcessEnvironment(inherited);
        // Its own session, with the terminal as its controlling one: the terminal's group in front is its own.
        const QByteArray terminal = m_terminalPath.toLocal8Bit();
        m_process.setChildProcessModifier([terminal, onTerminal] {
            ::setsid();
            if (!onTerminal)
                return;
            // In the child, before its program: this descriptor becomes its standard streams, so it must
            // survive the exec (no O_CLOEXEC); a copy above them is closed below.
            const int fd = ::open(terminal.constData(), O_RDWR);
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0)
                ::_exit(127);
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (fd > 2)
                ::close(fd);
        });
        m_process.start(program.first(), program.mid(1));
        // Started means forked: it runs as the agent once /proc shows the environment given to it, which
        // comes only after its program is loaded (the executable changes before the environment does).
        const bool running = m_process.waitForStarted(30000) && QTest::qWaitFor([this] {
            return m_process.state() != QProcess::Running
                || ProcessInfo::environmentValue(pid(), "TOV_AGENT_STAND_IN") == QByteArray("1");
        }, 30000) && m_process.state() == QProcess::Running;
        if (!running)
            qFatal("cannot start an agent stand-in");
    }

    ~AgentStandIn()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
        ::close(m_terminal);
    }

    qint64 pid() const { return m_process.processId(); }
    double startTime() const { return LiveProcessChecker::shared()->processStartTime(pid()).value_or(0); }
    // The terminal device it runs on ("/dev/pts/7"), or would.
    QString terminalPath() const { return m_terminalPath; }

    // The session's terminal as its events name it, with this process as its agent.
    TerminalBridge::Terminal terminal(const QString& type, const QString& id) const
    {
        return TerminalBridge::Terminal{type, id, pid(), startTime()};
    }

    // What `tmux list-panes -F <TerminalProof::tmuxPaneFormat()>` says of a pane that runs this process (on
    // its terminal, or another), in a mode of tmux ("copy-mode") or in none.
    QByteArray tmuxPane(const QString& pane, const QString& terminal = {}, const QString& mode = {}) const
    {
        return QStringLiteral("%1 %2 %3 %4 %5\n")
            .arg(pane, QString::number(pid()), terminal.isEmpty() ? m_terminalPath : terminal,
                 mode.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"), mode)
            .toUtf8();
    }

    // What kitty's `ls` says of a window that runs this process (in front in it, or behind `inFront`).
    QByteArray kittyWindow(const QString& window, std::optional<qint64> inFront = std::nullopt) const
    {
        const QJsonObject shown{{QStringLiteral("id"), window.toLongLong()},
                                {QStringLiteral("pid"), pid()},
                                {QStringLiteral("foreground_processes"),
                                 QJsonArray{QJsonObject{{QStringLiteral("pid"), inFront.value_or(pid())}}}}};
        const QJsonObject tab{{QStringLiteral("id"), 1}, {QStringLiteral("windows"), QJsonArray{shown}}};
        return QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("tabs"), QJsonArray{tab}}}})
            .toJson(QJsonDocument::Compact);
    }

private:
    int m_terminal = -1;
    QString m_terminalPath;
    QProcess m_process;
};

// Every debug log line without its time stamp.
inline QStringList debugLogLines()
{
    QFile file(debugLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\] "));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line.remove(stamp);
    return lines;
}

inline void clearDebugLog()
{
    QFile::remove(debugLogPath());
}

// Returns once every child the runner started has ended.
inline void waitUntilIdle(ChildProcessRunner& runner)
{
    QSignalSpy finished(&runner, &ChildProcessRunner::allFinished);
    if (runner.runningCount() > 0)
        QVERIFY(finished.wait(30000));
}

// Returns once every command sent on a kitty socket has been taken or has failed.
inline void waitUntilIdle(KittyRemoteControl& kitty)
{
    QSignalSpy finished(&kitty, &KittyRemoteControl::allFinished);
    if (kitty.runningCount() > 0)
        QVERIFY(finished.wait(30000));
}

// Returns once the bridge's programs and kitty commands have all ended.
inline void waitUntilIdle(ChildProcessRunner& runner, TerminalBridge& bridge)
{
    waitUntilIdle(bridge.kittyRemoteControl());
    waitUntilIdle(runner);
    waitUntilIdle(bridge.kittyRemoteControl());
}

// Points HOME and the XDG folders into the directory, before anything logs.
inline void useTemporaryHome(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
}

// Why the tests with a real kitty cannot run here, or nothing when they can.
inline QString missingForKittyTests()
{
    if (qEnvironmentVariableIsEmpty("TOV_TEST_DISPLAY"))
        return QStringLiteral("needs an X display: scripts/test starts Xvfb and exports TOV_TEST_DISPLAY");
    if (!QFileInfo(TerminalBridge::defaultKittyPath()).isExecutable())
        return QStringLiteral("kitty is not installed (Debian package kitty)");
    return {};
}

// A real kitty on an X display, listening for remote control on a socket of its own; started and
// stopped by PID. The test talks to it over that socket directly, which stays quick on a loaded machine
// where every `kitty @` would start a Python interpreter.
class KittyUnderTest
{
public:
    KittyUnderTest(const QString& kittyPath, const QByteArray& display, const QString& directory)
        : m_socketPath(directory + QStringLiteral("/kitty-%1.sock").arg(++s_started))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("HOME"), directory);
        environment.remove(QStringLiteral("KITTY_LISTEN_ON"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(kittyPath, {QStringLiteral("--config"), QStringLiteral("NONE"), QStringLiteral("--listen-on"),
                                    listenOn(), QStringLiteral("-o"), QStringLiteral("allow_remote_control=yes"),
                                    QStringLiteral("-o"), QStringLiteral("shell=/bin/sh")});
    }

    // A kitty someone else started, listening on the socket: reached, never stopped, from here.
    explicit KittyUnderTest(const QString& socketPath)
        : m_socketPath(socketPath)
    {
    }

    ~KittyUnderTest()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    // What KITTY_LISTEN_ON names for this kitty.
    QString listenOn() const { return QStringLiteral("unix:") + m_socketPath; }
    qint64 pid() const { return m_process.processId(); }

    // Waits until kitty answers with its first window.
    bool waitUntilReady()
    {
        QDeadlineTimer deadline(60000);
        const bool ours = m_process.state() != QProcess::NotRunning;
        while (!deadline.hasExpired()) {
            if (ours && m_process.state() == QProcess::NotRunning)
                return false;
            if (!ls().isEmpty())
                return true;
            QTest::qWait(200);
        }
        return false;
    }

    // kitty's own list of OS windows, with their tabs and windows.
    QJsonArray ls() { return QJsonDocument::fromJson(command(QStringLiteral("ls")).toUtf8()).array(); }

    // Window id -> focused.
    QMap<int, bool> windows()
    {
        QMap<int, bool> windows;
        for (const QJsonValue& osWindow : ls()) {
            for (const QJsonValue& tab : osWindow[QStringLiteral("tabs")].toArray()) {
                for (const QJsonValue& window : tab[QStringLiteral("windows")].toArray())
                    windows.insert(window[QStringLiteral("id")].toInt(), window[QStringLiteral("is_focused")].toBool());
            }
        }
        return windows;
    }

    // Opens another window in the current tab; its id, or 0.
    // Opens another window in the current tab, running the program when one is given (in the folder, with
    // the extra environment of NAME=VALUE entries); its id, or 0.
    int launchWindow(const QStringList& program = {}, const QString& folder = {}, const QStringList& environment = {})
    {
        QJsonObject payload{{QStringLiteral("type"), QStringLiteral("window")}};
        if (!program.isEmpty())
            payload.insert(QStringLiteral("args"), QJsonArray::fromStringList(program));
        if (!folder.isEmpty())
            payload.insert(QStringLiteral("cwd"), folder);
        if (!environment.isEmpty())
            payload.insert(QStringLiteral("env"), QJsonArray::fromStringList(environment));
        return command(QStringLiteral("launch"), payload).toInt();
    }

    // The process kitty started in the window.
    qint64 windowPid(int window)
    {
        for (const QJsonValue& osWindow : ls()) {
            for (const QJsonValue& tab : osWindow[QStringLiteral("tabs")].toArray()) {
                for (const QJsonValue& each : tab[QStringLiteral("windows")].toArray()) {
                    if (each[QStringLiteral("id")].toInt() == window)
                        return each[QStringLiteral("pid")].toInteger();
                }
            }
        }
        return 0;
    }

    // What the window shows.
    QString screenText(int window)
    {
        return command(QStringLiteral("get-text"), QJsonObject{{QStringLiteral("match"), QStringLiteral("id:%1").arg(window)}});
    }

    // Scrolls the window back by lines, as the user does to read what went before.
    void scrollBack(int window, int lines)
    {
        command(QStringLiteral("scroll-window"), QJsonObject{{QStringLiteral("match"), QStringLiteral("id:%1").arg(window)},
                                                             {QStringLiteral("amount"), QJsonArray{-lines, QStringLiteral("l")}}});
    }

    // Types the bytes into the window as keys would, the way a user at the keyboard does.
    void type(int window, const QByteArray& bytes)
    {
        command(QStringLiteral("send-text"),
                QJsonObject{{QStringLiteral("match"), QStringLiteral("id:%1").arg(window)},
                            {QStringLiteral("data"), QString::fromLatin1("base64:" + bytes.toBase64())}},
                false);
    }

private:
    // One remote-control command; the "data" of kitty's answer, empty when it fails or none is asked for.
    QString command(const QString& name, const QJsonObject& payload = {}, bool wantsAnswer = true)
    {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (!socket.waitForConnected(10000))
            return {};
        QJsonObject request{{QStringLiteral("cmd"), name}, {QStringLiteral("version"), QJsonArray{0, 26, 5}}};
        if (!payload.isEmpty())
            request.insert(QStringLiteral("payload"), payload);
        if (!wantsAnswer)
            request.insert(QStringLiteral("no_response"), true);
        socket.write("\x1bP@kitty-cmd" + QJsonDocument(request).toJson(QJsonDocument::Compact) + "\x1b\\");
        if (!wantsAnswer) {
            socket.waitForBytesWritten(10000);
            return {};
        }
        // kitty answers its clients one after the other, each once its request is whole: the event loop runs
        // while this one waits, so that a request Tov's bridge began on a connection of its own goes out,
        // and this one's turn comes.
        QByteArray reply;
        QDeadlineTimer deadline(30000);
        while (!reply.endsWith("\x1b\\") && !deadline.hasExpired() && socket.state() == QLocalSocket::ConnectedState) {
            if (socket.waitForReadyRead(20))
                reply += socket.readAll();
            else
                QCoreApplication::processEvents();
        }
        reply += socket.readAll();
        const qsizetype start = reply.indexOf('{');
        const QJsonObject answer = QJsonDocument::fromJson(reply.mid(start, reply.size() - start - 2)).object();
        if (start < 0 || !answer[QStringLiteral("ok")].toBool())
            return {};
        const QJsonValue data = answer[QStringLiteral("data")];
        return data.isString() ? data.toString() : QString::number(data.toInteger());
    }

    static inline int s_started = 0;
    QString m_socketPath;
    QProcess m_process;
};

// A tmux server of the test's own, on a socket in the test's folder (never tmux's default server), and
// its tmux client commands. The server is stopped by its PID.
class TmuxServerUnderTest
{
public:
    explicit TmuxServerUnderTest(const QString& socket, QString tmuxPath = TerminalBridge::defaultTmuxPath())
        : m_socket(socket), m_tmuxPath(std::move(tmuxPath))
    {
    }

    ~TmuxServerUnderTest()
    {
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGTERM);
    }

    QString socket() const { return m_socket; }
    // Starts the server with a detached session "t" of that size running the command in the folder.
    bool start(const QString& command, const QString& folder = {}, QSize size = QSize(100, 40))
    {
        QStringList arguments{"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", QString::number(size.width()),
                              "-y", QString::number(size.height())};
        if (!folder.isEmpty())
            arguments << "-c" << folder;
        run(arguments << command);
        m_pid = run({"display-message", "-p", "#{pid}"}).toLongLong();
        return m_pid > 0;
    }
    // Takes over a server started elsewhere on this socket, to stop it at the end.
    bool adopt()
    {
        m_pid = run({"display-message", "-p", "#{pid}"}).toLongLong();
        return m_pid > 0;
    }

    // Runs tmux on this server; its output, trimmed.
    QString run(const QStringList& arguments) const
    {
        QProcess process;
        process.start(m_tmuxPath, QStringList{"-S", m_socket} + arguments);
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // What the pane shows.
    QString screen(const QString& pane = QStringLiteral("t")) const { return run({"capture-pane", "-p", "-t", pane}); }
    // Types the bytes as they are, the way a user at the keyboard does.
    void type(const QByteArray& bytes, const QString& pane = QStringLiteral("t")) const
    {
        run({"send-keys", "-t", pane, "-l", "--", QString::fromUtf8(bytes)});
    }
    // Presses the keys tmux names ("Enter", "Down", "Escape").
    void press(const QString& key, const QString& pane = QStringLiteral("t")) const { run({"send-keys", "-t", pane, key}); }
    bool waitForScreen(const QString& text, int timeout = 120000, const QString& pane = QStringLiteral("t")) const
    {
        return QTest::qWaitFor([&] { return screen(pane).contains(text); }, timeout);
    }

private:
    QString m_socket;
    QString m_tmuxPath;
    qint64 m_pid = 0;
};

// Running applications as a test sets them, with every unhide and activate recorded in order.
class FakeRunningApplications : public RunningApplications
{
public:
    QList<Application> applications;
    QMap<qint64, Application> windowedAncestors; // a process -> the windowed process above it
    QStringList requests; // "unhide <bundle id> <first pid>", "activate ..."

    QList<Application> runningApplications() const override { return applications; }
    std::optional<Application> windowedAncestor(qint64 pid) const override
    {
        if (!windowedAncestors.contains(pid))
            return std::nullopt;
        return windowedAncestors.value(pid);
    }
    bool unhide(const Application& application) override { return record(QStringLiteral("unhide"), application); }
    bool activate(const Application& application) override { return record(QStringLiteral("activate"), application); }

private:
    bool record(const QString& request, const Application& application)
    {
        requests << request + QLatin1Char(' ') + application.bundleIdentifier + QLatin1Char(' ')
                + QString::number(application.pids.value(0));
        return true;
    }
};
