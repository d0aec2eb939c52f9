// What watching held permission requests costs: the built tov, a process of its own, holds the requests of
// agents in the panes of one tmux server (each asks through the real hook script, as Claude Code does, and
// shows the prompt Claude Code drew), and looks at their screens while it holds them. Reported as CPU
// seconds a minute: tov's own (all its threads), the programs it ran and waited for (tmux clients), and
// the tmux server's. 0 requests is tov doing nothing, for comparison.
//
// The tov run is build/bin/tov, or the executable named in TOV_EXECUTABLE (to compare two builds).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

constexpr int measuredSeconds = 30;

// CPU seconds of a process from /proc/PID/stat: its own (user and system), and its waited-for children's.
struct CpuTimes {
    double own = 0;
    double children = 0;
};

CpuTimes cpuOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis, from the state (field 3) on.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double tick = double(sysconf(_SC_CLK_TCK));
    const auto field = [&fields, tick](int number) { return fields.value(number - 3).toDouble() / tick; };
    return {field(14) + field(15), field(16) + field(17)};
}

void wait(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs tmux on the server; its output, trimmed.
QString tmux(const QString& socket, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("tmux"), QStringList{QStringLiteral("-S"), socket} + arguments);
    process.waitForFinished(30'000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// tov in a home of its own, headless, with `held` agents asking it for permission in the panes of a tmux
// server of the run's own.
struct Watched {
    QTemporaryDir home;
    QProcess tov;
    QString socket = home.filePath(QStringLiteral("tmux.sock"));
    qint64 tmuxServer = 0;
    QString failure;

    explicit Watched(int held)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        const QString executable = environment.value(QStringLiteral("TOV_EXECUTABLE"), QStringLiteral(TOV_BIN_DIR "/tov"));
        tov.setProcessEnvironment(environment);
        tov.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tov.start(executable, {QStringLiteral("--port"), QStringLiteral("0")});
        const QString log = home.filePath(QStringLiteral("data/Tov/debug.log"));
        const QRegularExpression listening(QStringLiteral("HTTPHookServer: listening on port (\\d+)"));
        QDeadlineTimer deadline(30'000);
        QString port;
        while (port.isEmpty() && !deadline.hasExpired()) {
            port = listening.match(readFile(log)).captured(1);
            wait(100);
        }
        if (port.isEmpty()) {
            failure = QStringLiteral("tov did not come up: ") + executable;
            return;
        }
        // Each pane's own process is the agent: it asks, draws its prompt and waits for the user, in front.
        const QString screen = QStringLiteral(TOV_SOURCE_DIR "/tests/fixtures/claude-code-2.1.346/screens/permission-bash.txt");
        for (int i = 0; i < held; ++i) {
            const QString script = home.filePath(QStringLiteral("agent-%1.sh").arg(i));
            QFile file(script);
            if (!file.open(QIODevice::WriteOnly)) {
                failure = QStringLiteral("cannot write ") + script;
                return;
            }
            file.write(QStringLiteral("printf '{\"session_id\":\"%1\",\"cwd\":\"/tmp\",\"hook_event_name\":"
                                      "\"PermissionRequest\",\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"rm -f notes.txt\"}}' "
                                      "| CLAUDE_PID=$$ /usr/bin/python3 '%2' --port %3 > /dev/null &\n"
                                      "clear; cat '%4'; read answer\n")
                           .arg(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"), port, screen)
                           .toUtf8());
            file.close();
            const QString command = QStringLiteral("sh '") + script + QLatin1Char('\'');
            if (i == 0)
                tmux(socket, {"-f", "/dev/null", "new-session", "-d", "-s", "bench", "-x", "100", "-y", "40", command});
            else
                tmux(socket, {"new-window", "-t", "bench", command});
        }
        if (held > 0) {
            tmuxServer = tmux(socket, {"display-message", "-p", "#{pid}"}).toLongLong();
            const QString added = QStringLiteral("(pending: %1)").arg(held);
            deadline.setRemainingTime(60'000);
            while (!readFile(log).contains(added) && !deadline.hasExpired())
                wait(100);
            if (!readFile(log).contains(added))
                failure = QStringLiteral("tov did not hold every request: %1 held; the panes run %2")
                              .arg(readFile(log).count(QStringLiteral("PendingPermissionStore: added")))
                              .arg(tmux(socket, {"list-panes", "-a", "-F", "#{pane_current_command}"}).replace(u'\n', u' '));
        }
        // What starting up and taking the requests cost is over.
        wait(3000);
    }

    ~Watched()
    {
        if (tmuxServer > 0)
            tmux(socket, {"kill-server"});
        tov.terminate();
        if (!tov.waitForFinished(20'000))
            tov.kill();
        tov.waitForFinished(20'000);
    }
};

void BM_HeldRequestsWatched(benchmark::State& state)
{
    const int held = int(state.range(0));
    Watched watched(held);
    if (!watched.failure.isEmpty()) {
        state.SkipWithError(qPrintable(watched.failure));
        return;
    }
    const qint64 tov = watched.tov.processId();
    for (auto _ : state) {
        const CpuTimes tovBefore = cpuOf(tov);
        const CpuTimes serverBefore = cpuOf(watched.tmuxServer);
        wait(measuredSeconds * 1000);
        const CpuTimes tovAfter = cpuOf(tov);
        const CpuTimes serverAfter = cpuOf(watched.tmuxServer);
        const double perMinute = 60.0 / measuredSeconds;
        state.counters["tov_cpu_s_per_min"] = (tovAfter.own - tovBefore.own) * perMinute;
        state.counters["tov_children_cpu_s_per_min"] = (tovAfter.children - tovBefore.children) * perMinute;
        state.counters["tmux_server_cpu_s_per_min"] =
            watched.tmuxServer > 0 ? (serverAfter.own - serverBefore.own) * perMinute : 0.0;
    }
}
BENCHMARK(BM_HeldRequestsWatched)->ArgName("held")->Arg(0)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
