// What Tov holds open, and what of it the programs it starts could take along. The tov executable, started
// as a shell starts a program (a pipe and the null device beside its standard streams), with its windows
// on a display, a permission request held and git run for a session, holds no descriptor that a program
// would inherit. And a terminal window Tov started for a session keeps nothing of Tov's: once Tov has
// quit, the next Tov listens on the same port at once, while the terminal is still open.
#include "app/appdelegate.h"
#include "app/hookclient.h"
#include "app/tovenvironment.h"
#include "attention/recordingsoundplayer.h"
#include "control/terminalbridge.h"
#include "core/debuglog.h"
#include "hooks/httphookserver.h"
#include "platform/childprocessrunner.h"
#include "platform/defaults.h"
#include "platform/privatexdisplay.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

QString logText(const QString& path)
{
    QFile log(path);
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// The descriptors above standard error that the process holds without close-on-exec, each as
// "<fd> -> <what it names>": what a program it starts would inherit unless it closes them itself.
QStringList inheritableDescriptors(qint64 pid)
{
    QStringList inheritable;
    const QString folder = QStringLiteral("/proc/%1/").arg(pid);
    for (const QString& name : QDir(folder + QStringLiteral("fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (name.toInt() <= STDERR_FILENO)
            continue;
        QFile info(folder + QStringLiteral("fdinfo/") + name);
        if (!info.open(QIODevice::ReadOnly))
            continue; // closed meanwhile
        const QString flags = QString::fromLatin1(info.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("flags:")).value(0);
        if (flags.section(QLatin1Char(':'), 1).trimmed().toInt(nullptr, 8) & O_CLOEXEC)
            continue;
        char target[512];
        const ssize_t length = ::readlink(QFile::encodeName(folder + QStringLiteral("fd/") + name).constData(), target, sizeof target);
        inheritable << name + QStringLiteral(" -> ") + QString::fromLocal8Bit(target, qMax<ssize_t>(length, 0));
    }
    return inheritable;
}

// The branch git found for the session, as Tov stored it.
QString storedBranch(const QString& database, const QString& sessionID)
{
    sqlite3* db = nullptr;
    QString branch;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT git_branch FROM sessions WHERE id = ?", -1, &statement, nullptr) == SQLITE_OK) {
            const QByteArray id = sessionID.toUtf8();
            sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
                branch = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return branch;
}

// The live processes that run `command` (their /proc/PID/comm) with `marker` in their command line.
QList<pid_t> processesRunning(const QByteArray& command, const QByteArray& marker)
{
    QList<pid_t> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(name));
        if (!number || !stat.open(QIODevice::ReadOnly) || !commandLine.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ...": the name ends at the last parenthesis.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (line.mid(open + 1, close - open - 1) == command && line.mid(close + 2, 1) != "Z"
            && commandLine.readAll().contains(marker))
            found << pid;
    }
    return found;
}

// How many of the process's children run the command.
int childrenNamed(pid_t parent, const QByteArray& command)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    int named = 0;
    for (const QByteArray& child : children.readAll().split(' ')) {
        QFile name(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child.trimmed())));
        if (!child.trimmed().isEmpty() && name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == command)
            ++named;
    }
    return named;
}

} // namespace

class TestTovDescriptors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void holdsNothingAProgramWouldInherit();
    void restartsOnItsPortWhileALaunchedTerminalStaysOpen();

private:
    QTemporaryDir m_home;
};

void TestTovDescriptors::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
}

void TestTovDescriptors::holdsNothingAProgramWouldInherit()
{
    QTemporaryDir home;
    // A project on a branch of its own: git tells Tov the branch, and Tov stores it.
    const QString project = home.filePath(QStringLiteral("project"));
    QVERIFY(QDir().mkpath(project));
    for (const QStringList& arguments : {QStringList{"init", "-q", "-b", "descriptors-checked"},
                                         QStringList{"-c", "user.name=T", "-c", "user.email=t@example.invalid", "commit",
                                                     "-q", "--allow-empty", "-m", "first"}}) {
        QProcess git;
        git.setWorkingDirectory(project);
        git.start(QStringLiteral("git"), arguments);
        QVERIFY(git.waitForFinished(20'000) && git.exitCode() == 0);
    }

    // Its windows on a display of its own where there is one; offscreen, they are shown all the same.
    QProcessEnvironment environment = tovEnvironment(home);
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    const std::unique_ptr<PrivateXDisplay> x = PrivateXDisplay::startForTest({});
    // The display is tov's, not this process's.
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"}) {
        if (own.contains(QLatin1String(name)))
            qputenv(name, own.value(QLatin1String(name)).toLocal8Bit());
        else
            qunsetenv(name);
    }
    if (x) {
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x->name()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    // Started as a shell starts it: beside its standard streams, a pipe and the null device it never asked for.
    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QProcess tov;
    tov.setProcessEnvironment(environment);
    tov.setProcessChannelMode(QProcess::ForwardedChannels);
    tov.setChildProcessModifier([&ends, null] {
        ::dup2(ends[1], 41);
        ::dup2(null, 42);
    });
    tov.start(QStringLiteral(TOV_BIN_DIR "/tov"), {QStringLiteral("--port"), QStringLiteral("0")});
    QVERIFY(tov.waitForStarted());
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(null);
    const QString log = home.filePath(QStringLiteral("data/Tov/debug.log"));
    const QRegularExpression listening(QStringLiteral("HTTPHookServer: listening on port (\\d+)"));
    QTRY_VERIFY_WITH_TIMEOUT(listening.match(logText(log)).hasMatch(), 20'000);
    const quint16 port = quint16(listening.match(logText(log)).captured(1).toUInt());
    if (x)
        QTRY_VERIFY_WITH_TIMEOUT(x->x().isViewable(x->x().windowOf(tov.processId())), 20'000);

    const QString sessionID = QStringLiteral("de5c0000-0000-4000-8000-000000000001");
    const QByteArray session = R"({"session_id":")" + sessionID.toUtf8() + R"(","cwd":")" + project.toUtf8() + R"(",)";
    HookClient prompt(port, session + R"("hook_event_name":"UserPromptSubmit","prompt":"hello"})");
    QTRY_VERIFY(prompt.isClosed());
    QVERIFY2(prompt.statusLine().startsWith("HTTP/1.1 200"), prompt.received().constData());
    HookClient held(port, session + R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls"}})");
    QTRY_VERIFY_WITH_TIMEOUT(logText(log).contains(QStringLiteral("onEvent fired: PermissionRequest session=") + sessionID), 20'000);
    QTRY_COMPARE_WITH_TIMEOUT(storedBranch(home.filePath(QStringLiteral("data/Tov/tov.db")), sessionID),
                              QStringLiteral("descriptors-checked"), 20'000);
    QVERIFY(!held.isClosed());

    const QStringList inheritable = inheritableDescriptors(tov.processId());
    QVERIFY2(inheritable.isEmpty(), qPrintable(QStringLiteral("open without close-on-exec: ") + inheritable.join(QStringLiteral(", "))));
    tov.terminate();
    QVERIFY(tov.waitForFinished(20'000));
}

// A terminal window started for a new session, as Tov starts one, stays open while Tov quits; the next Tov
// on the same port listens at once, and it is that Tov that answers the hooks.
void TestTovDescriptors::restartsOnItsPortWhileALaunchedTerminalStaysOpen()
{
    if (qEnvironmentVariableIsEmpty("TOV_TEST_DISPLAY"))
        QSKIP("needs an X display for its terminal: scripts/test starts Xvfb and exports TOV_TEST_DISPLAY");
    const QString xterm = QStandardPaths::findExecutable(QStringLiteral("xterm"));
    if (xterm.isEmpty())
        QSKIP("xterm is not installed (Debian package xterm)");
    qputenv("DISPLAY", qgetenv("TOV_TEST_DISPLAY"));

    const quint16 port = freeLoopbackPort();
    QTemporaryDir data;
    Defaults defaults(data.filePath(QStringLiteral("defaults.json")));
    RecordingSoundPlayer player;
    const auto startTov = [&] {
        AppDelegate::Options options;
        options.port = port;
        options.defaults = &defaults;
        options.soundPlayer = &player;
        options.store = std::make_shared<SessionStore>(data.filePath(QStringLiteral("tov.db")));
        auto delegate = std::make_unique<AppDelegate>(options);
        delegate->applicationDidFinishLaunching();
        return delegate;
    };

    std::unique_ptr<AppDelegate> tov = startTov();
    QTRY_VERIFY_WITH_TIMEOUT(tov->httpServer().isRunning(), 20'000);
    QCOMPARE(tov->httpServer().listeningPort(), port);
    const auto runner = std::make_unique<ChildProcessRunner>();
    const QByteArray marker = QFile::encodeName(m_home.path());
    const TerminalBridge::WindowLaunch launch = TerminalBridge::newWindow(
        xterm, m_home.path(),
        TerminalBridge::shellCommand(QStringLiteral("/bin/sh"), QStringLiteral("exec sleep 600 # ") + m_home.path()));
    runner->startDetached(launch.program, launch.arguments, launch.workingDirectory);
    // The terminal is up once the command it runs is: until then its child is a second "xterm".
    QTRY_VERIFY_WITH_TIMEOUT(processesRunning("xterm", marker).size() == 1
                                 && childrenNamed(processesRunning("xterm", marker).constFirst(), "sleep") == 1,
                             60'000);
    const pid_t terminal = processesRunning("xterm", marker).constFirst();
    const auto stopTerminal = qScopeGuard([terminal] { ::kill(terminal, SIGKILL); });

    const qsizetype logged = logText(debugLogPath()).size();
    tov->applicationWillTerminate();
    tov.reset();
    tov = startTov();
    const auto loggedSince = [logged] { return logText(debugLogPath()).mid(logged); };
    QTRY_VERIFY2_WITH_TIMEOUT(tov->httpServer().isRunning(), qPrintable(loggedSince()), 20'000);
    // Listening at its first try: no "Address already in use" waited out.
    QVERIFY2(!loggedSince().contains(QStringLiteral("HTTPHookServer: failed")), qPrintable(loggedSince()));
    QCOMPARE(tov->httpServer().listeningPort(), port);
    QCOMPARE(processesRunning("xterm", marker), QList<pid_t>{terminal});

    HookClient client(port, R"({"session_id":"de5c0000-0000-4000-8000-000000000002","hook_event_name":"UserPromptSubmit","prompt":"hi"})");
    QTRY_VERIFY(client.isClosed());
    QVERIFY2(client.statusLine().startsWith("HTTP/1.1 200"), client.received().constData());
    QTRY_VERIFY(tov->sessionManager().findSession(QStringLiteral("de5c0000-0000-4000-8000-000000000002")));
}

QTEST_MAIN(TestTovDescriptors)
#include "tst_tovdescriptors.moc"
