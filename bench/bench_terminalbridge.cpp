// What the terminal bridge does on the main thread before handing work to the background: the scan of
// running applications (editor focus, choice of terminal for a launch), the walk up to the window above an
// agent (focus where osascript is missing), the building of a script, and the recognition of the agent's
// prompt in a screen read before an answer is typed. With DISPLAY set, also how long
// a line typed from Tov takes to reach a real kitty, beside the same line through `kitty @` and beside
// kitty's own socket written directly (a line's goal: the 0.1 s pause before Return plus at most three
// times the direct write).
#include "control/applescript.h"
#include "control/screenprompt.h"
#include "control/terminalbridge.h"
#include "platform/childprocessrunner.h"
#include "platform/processchecker.h"
#include "platform/processinfo.h"
#include "platform/runningapplications_linux.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <csignal>
#include <unistd.h>
#include <xcb/xcb.h>

static void BM_RunningApplicationsScan(benchmark::State& state)
{
    LinuxRunningApplications applications;
    for (auto _ : state)
        benchmark::DoNotOptimize(applications.runningApplications());
    state.counters["processes"] = double(QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs).size());
}
BENCHMARK(BM_RunningApplicationsScan)->Unit(benchmark::kMillisecond);

static void BM_SendTextScript(benchmark::State& state)
{
    const QString text = QStringLiteral("please \"quote\" this \\ and that ").repeated(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(sendTextITermScript(QStringLiteral("w0t0p0:ABC"), text));
}
BENCHMARK(BM_SendTextScript)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

static void BM_LaunchCommand(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TerminalBridge::launchCommand(QStringLiteral("/home/a/it's a project"),
                                                               TerminalBridge::LaunchMode::resume(QStringLiteral("abc")),
                                                               AgentLaunchFlags{AgentPermissionMode::planMode}));
}
BENCHMARK(BM_LaunchCommand)->Unit(benchmark::kMicrosecond);

// The screen a kitty or tmux gave back, looked at on the main thread: a real prompt of 100 by 40, and a
// screen of the given size in KiB ending in it (a peer's answer is read only up to its last 256 KiB).
static void BM_RecognisePermissionPrompt(benchmark::State& state)
{
    QFile file(QStringLiteral(TOV_SOURCE_DIR "/tests/fixtures/claude-code-2.1.346/screens/permission-bash.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("fixture missing");
        return;
    }
    const QString prompt = QString::fromUtf8(file.readAll());
    QString screen;
    while (screen.size() < state.range(0) * 1024 - prompt.size())
        screen += QStringLiteral("  \u23bf  $ ls -la and what it printed, one line of many\n");
    screen += prompt;
    const ScreenPrompt::Permission permission{QStringLiteral("Bash"), QStringLiteral("rm -f notes.txt")};
    for (auto _ : state) {
        if (!ScreenPrompt::showsPermission(screen, permission))
            state.SkipWithError("not recognised");
    }
}
BENCHMARK(BM_RecognisePermissionPrompt)->Arg(4)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The main thread's share of one fire-and-forget run: starting the child, not waiting for it.
static void BM_RunnerStartsChild(benchmark::State& state)
{
    ChildProcessRunner runner(QStringLiteral("/bin/true"));
    for (auto _ : state) {
        runner.runAppleScript(QStringLiteral("tell application \"Terminal\" to activate"));
        state.PauseTiming();
        QEventLoop loop;
        QObject::connect(&runner, &ChildProcessRunner::allFinished, &loop, &QEventLoop::quit);
        if (runner.runningCount() > 0)
            loop.exec();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RunnerStartsChild)->Unit(benchmark::kMicrosecond);

// Focus without osascript: the walk from an agent up to the process owning a window, on a display with
// the given number of top-level windows, the last of which belongs to this process's parent.
static void BM_WindowedAncestor(benchmark::State& state)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    for (int attempt = 0; attempt < 3 && xcb_connection_has_error(connection) == XCB_CONN_ERROR; ++attempt) {
        xcb_disconnect(connection);
        connection = xcb_connect(nullptr, nullptr);
    }
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        state.SkipWithError(("needs DISPLAY (xcb error " + std::to_string(xcb_connection_has_error(connection)) + ")").c_str());
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto* atomReply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 11, "_NET_WM_PID"), nullptr);
    const xcb_atom_t wmPid = atomReply->atom;
    std::free(atomReply);
    QList<xcb_window_t> windows;
    for (int i = 0; i < state.range(0); ++i) {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const uint32_t pid = i + 1 == state.range(0) ? uint32_t(getppid()) : uint32_t(4000000 + i);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, wmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        windows << window;
    }
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    LinuxRunningApplications applications;
    for (auto _ : state) {
        const auto found = applications.windowedAncestor(QCoreApplication::applicationPid());
        if (!found || found->pids.value(0) != getppid())
            state.SkipWithError("the window above was not found");
        benchmark::DoNotOptimize(found);
    }
    for (xcb_window_t window : windows)
        xcb_destroy_window(connection, window);
    xcb_disconnect(connection);
}
BENCHMARK(BM_WindowedAncestor)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(100);

namespace {

// A kitty on $DISPLAY whose one window copies every byte typed into it to a file.
class KittyTarget
{
public:
    // With `scrolledOff` lines written first, which scroll off the screen into kitty's scrollback.
    explicit KittyTarget(int scrolledOff = 0)
    {
        m_socket = m_directory.filePath(QStringLiteral("kitty.sock"));
        m_file = m_directory.filePath(QStringLiteral("typed"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("HOME"), m_directory.path());
        m_kitty.setProcessEnvironment(environment);
        m_kitty.setStandardOutputFile(QProcess::nullDevice());
        m_kitty.setStandardErrorFile(QProcess::nullDevice());
        m_kitty.start(TerminalBridge::defaultKittyPath(),
                      {QStringLiteral("--config"), QStringLiteral("NONE"), QStringLiteral("--listen-on"),
                       QStringLiteral("unix:") + m_socket, QStringLiteral("-o"), QStringLiteral("allow_remote_control=yes"),
                       QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("seq -f %0100.0f 1 ") + QString::number(scrolledOff)
                           + QStringLiteral("; stty raw -echo && exec cat > \"$0\""),
                       m_file});
        QDeadlineTimer deadline(60000);
        while (!QFile::exists(m_file) && !deadline.hasExpired() && m_kitty.state() != QProcess::NotRunning)
            QThread::msleep(50);
    }
    ~KittyTarget()
    {
        m_kitty.terminate();
        if (!m_kitty.waitForFinished(10000))
            m_kitty.kill();
        m_kitty.waitForFinished(10000);
    }

    // A kitty ready to type into, or none when the benchmark cannot have one (and is skipped).
    static std::unique_ptr<KittyTarget> start(benchmark::State& state, int scrolledOff = 0)
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !QFileInfo(TerminalBridge::defaultKittyPath()).isExecutable()) {
            state.SkipWithError("needs DISPLAY and kitty");
            return nullptr;
        }
        auto kitty = std::make_unique<KittyTarget>(scrolledOff);
        if (!QFile::exists(kitty->m_file)) {
            state.SkipWithError("kitty did not start");
            return nullptr;
        }
        return kitty;
    }
    QString listenOn() const { return QStringLiteral("unix:") + m_socket; }
    // The session of the program in kitty's window, which stands for the agent: the child of kitty that
    // kitty started in window 1 (another child is kitty's own prewarmed helper).
    TerminalBridge::Terminal session() const
    {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(m_kitty.processId()));
        qint64 program = 0;
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray& child : children.readAll().trimmed().split(' ')) {
                if (ProcessInfo::environmentValue(child.toLongLong(), "KITTY_WINDOW_ID") == "1")
                    program = child.toLongLong();
            }
        }
        return TerminalBridge::Terminal{QStringLiteral("kitty"), QStringLiteral("1"), program,
                                        LiveProcessChecker::shared()->processStartTime(program)};
    }
    qint64 typed() const { return QFileInfo(m_file).size(); }

    // Waits until the file has grown to the size.
    bool waitFor(qint64 size) const
    {
        QDeadlineTimer deadline(30000);
        while (typed() < size && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(500);
        }
        return typed() >= size;
    }

    // kitty's own protocol on its socket: the text and Return in one message.
    void writeDirectly(const QByteArray& bytes) const
    {
        QLocalSocket socket;
        socket.connectToServer(m_socket);
        socket.waitForConnected(10000);
        const QJsonObject request{{"cmd", "send-text"}, {"version", QJsonArray{0, 26, 5}}, {"no_response", true},
                                  {"payload", QJsonObject{{"match", "id:1"}, {"data", QString::fromLatin1("base64:" + bytes.toBase64())}}}};
        socket.write("\x1bP@kitty-cmd" + QJsonDocument(request).toJson(QJsonDocument::Compact) + "\x1b\\");
        socket.waitForBytesWritten(10000);
    }

private:
    QTemporaryDir m_directory;
    QString m_socket;
    QString m_file;
    QProcess m_kitty;
};

} // namespace

// From sendText to the last byte in the window's program: the text and, 0.1 s later, Return, each a
// request on kitty's socket.
static void BM_SendTextToKitty(benchmark::State& state)
{
    const std::unique_ptr<KittyTarget> target = KittyTarget::start(state);
    if (!target)
        return;
    const KittyTarget& kitty = *target;
    ChildProcessRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge(QStringLiteral("/usr/bin/python3"), runner, applications);
    const TerminalBridge::Terminal session = kitty.session();
    const QString text = QStringLiteral("a line of text typed from Tov");
    for (auto _ : state) {
        const qint64 before = kitty.typed();
        bridge.sendText(session, text);
        if (!kitty.waitFor(before + text.size() + 1))
            state.SkipWithError("the text did not arrive");
    }
}
BENCHMARK(BM_SendTextToKitty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The way a line was typed before Tov spoke kitty's protocol itself, and still is where kitty listens on TCP:
// two `kitty @ send-text` runs, each starting kitty's Python client, with the 0.1 s pause between text and
// Return.
static void BM_SendTextWithKittyAt(benchmark::State& state)
{
    const std::unique_ptr<KittyTarget> target = KittyTarget::start(state);
    if (!target)
        return;
    const KittyTarget& kitty = *target;
    ChildProcessRunner runner;
    const QStringList sendText{QStringLiteral("@"), QStringLiteral("--to=") + kitty.listenOn(), QStringLiteral("send-text"),
                               QStringLiteral("--match"), QStringLiteral("id:1"), QStringLiteral("--stdin")};
    const QByteArray text = "a line of text typed from Tov";
    for (auto _ : state) {
        const qint64 before = kitty.typed();
        runner.runSequence({{TerminalBridge::defaultKittyPath(), sendText, text, {}},
                            {TerminalBridge::defaultKittyPath(), sendText, "\r", std::chrono::milliseconds(100)}});
        if (!kitty.waitFor(before + text.size() + 1))
            state.SkipWithError("the text did not arrive");
    }
}
BENCHMARK(BM_SendTextWithKittyAt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Reading the window's text: one get-text on kitty's socket, from the request to kitty's whole answer back
// on the main thread. Argument 0: the screen in view, as the held-prompt watch reads it each second; 1: the
// screen the program draws with the scrollback above it, as it is read before an answer is typed, with
// kitty's default scrollback of 2,000 lines filled (lines of 100 characters).
static void BM_ReadKittyScreen(benchmark::State& state)
{
    const bool scrollback = state.range(0) == 1;
    const std::unique_ptr<KittyTarget> target = KittyTarget::start(state, scrollback ? 2500 : 0);
    if (!target)
        return;
    KittyRemoteControl control;
    const auto socket = KittyRemoteControl::unixSocket(target->listenOn());
    qsizetype size = 0;
    for (auto _ : state) {
        QEventLoop loop;
        bool read = false;
        control.send(*socket, {KittyRemoteControl::Command::getText(QStringLiteral("1"), scrollback)},
                     [&loop, &read, &size](bool succeeded, const QString& text) {
                         read = succeeded;
                         size = text.size();
                         loop.quit();
                     });
        loop.exec();
        if (!read)
            state.SkipWithError("kitty did not answer");
    }
    state.counters["characters"] = double(size);
}
BENCHMARK(BM_ReadKittyScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Reads the session's screen through the bridge and waits for it on the main thread; whether it came and
// `shows` finds in it what it looks for.
static bool readOnce(TerminalBridge& bridge, const TerminalBridge::Terminal& session,
                     const std::function<bool(const QString&)>& shows)
{
    QEventLoop loop;
    bool read = false;
    bridge.readScreen(session, [&loop, &read, &shows](const std::optional<QString>& screen) {
        read = screen && shows(*screen);
        loop.quit();
    });
    loop.exec();
    return read;
}

// One look of the held-prompt watch at a kitty window: kitty's list of windows (whose process holds the
// agent, and what is in front) and the window's text, each a request on kitty's socket, and /proc read
// between them; from the call to the screen back on the main thread.
static void BM_LookAtKittyWindow(benchmark::State& state)
{
    const std::unique_ptr<KittyTarget> target = KittyTarget::start(state);
    if (!target)
        return;
    ChildProcessRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge(QStringLiteral("/usr/bin/python3"), runner, applications);
    const TerminalBridge::Terminal session = target->session();
    for (auto _ : state) {
        if (!readOnce(bridge, session, [](const QString&) { return true; }))
            state.SkipWithError("the window was not read");
    }
}
BENCHMARK(BM_LookAtKittyWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The same look at a tmux pane: `tmux list-panes` and `tmux capture-pane`, two programs run one after the
// other off the main thread.
static void BM_LookAtTmuxPane(benchmark::State& state)
{
    const QString tmux = TerminalBridge::defaultTmuxPath();
    if (!QFileInfo(tmux).isExecutable()) {
        state.SkipWithError("needs tmux");
        return;
    }
    QTemporaryDir directory;
    const QString socket = directory.filePath(QStringLiteral("tmux.sock"));
    const auto run = [&tmux, &socket](const QStringList& arguments) {
        QProcess process;
        process.start(tmux, QStringList{QStringLiteral("-S"), socket, QStringLiteral("-f"), QStringLiteral("/dev/null")}
                                + arguments);
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    run({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-x"), QStringLiteral("100"),
         QStringLiteral("-y"), QStringLiteral("40"),
         QStringLiteral("cat '" TOV_SOURCE_DIR "/tests/fixtures/claude-code-2.1.346/screens/permission-bash.txt'; exec sleep 600")});
    const qint64 server = run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("#{pid}")}).toLongLong();
    const QStringList pane = run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("#{pane_id} #{pane_pid}")})
                                 .split(QLatin1Char(' '));
    if (server <= 0 || pane.size() != 2) {
        state.SkipWithError("tmux did not start");
        return;
    }
    const qint64 agent = pane.at(1).toLongLong();
    const TerminalBridge::Terminal session{QStringLiteral("tmux"), pane.at(0), agent,
                                           LiveProcessChecker::shared()->processStartTime(agent)};
    ChildProcessRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge(QStringLiteral("/usr/bin/python3"), runner, applications, TerminalBridge::defaultKittyPath(), tmux);
    const ScreenPrompt::Permission removal{QStringLiteral("Bash"), QStringLiteral("rm -f notes.txt")};
    for (auto _ : state) {
        if (!readOnce(bridge, session, [&removal](const QString& screen) { return ScreenPrompt::showsPermission(screen, removal); }))
            state.SkipWithError("the pane was not read");
    }
    ::kill(pid_t(server), SIGTERM);
}
BENCHMARK(BM_LookAtTmuxPane)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// What the proof reads of the agent itself on the main thread: its lineage and its place on its terminal.
static void BM_AgentFromProc(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TerminalProof::agent(QCoreApplication::applicationPid()));
}
BENCHMARK(BM_AgentFromProc)->Unit(benchmark::kMicrosecond);

// The reference: the same bytes written to kitty's socket in its own protocol, with no program started.
static void BM_KittySocketDirectly(benchmark::State& state)
{
    const std::unique_ptr<KittyTarget> target = KittyTarget::start(state);
    if (!target)
        return;
    const KittyTarget& kitty = *target;
    const QByteArray bytes = "a line of text typed from Tov\r";
    for (auto _ : state) {
        const qint64 before = kitty.typed();
        kitty.writeDirectly(bytes);
        if (!kitty.waitFor(before + bytes.size()))
            state.SkipWithError("the text did not arrive");
    }
}
BENCHMARK(BM_KittySocketDirectly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
