// What Tov's accessible tree costs while nothing happens: the built tov, as a user starts it, with 50
// working sessions in its sessions window, on an X display of the benchmark's own with an accessibility
// bus, measured as the tov process's CPU seconds a minute (all its threads) and its resident memory:
//   0 no screen reader has run: the tree is not offered;
//   1 a reader started after Tov, read the tree once and left: the tree is still offered;
//   2 a reader runs beside Tov, listening for the events Orca listens for (it counts them).
// Needs Xvfb and openbox, the AT-SPI bus launcher and python3-pyatspi, under a session bus of its own:
//     dbus-run-session -- build/bench/bench_readertree
#include "app/hookclient.h"
#include "app/tovenvironment.h"
#include "hooks/agentsessionid.h"
#include "platform/privatexdisplay.h"
#include "residentmemory.h"
#include "views/screenreader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <unistd.h>

namespace {

constexpr int workingSessions = 50;
constexpr int measuredSeconds = 60;

PrivateXDisplay* display = nullptr;

void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// utime + stime of the process, in seconds.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis: state is the first, utime the 12th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// The built tov in a home of its own, set up, on the benchmark's display.
struct RunningTov {
    QTemporaryDir home;
    QProcess process;
    quint16 port = 0;

    RunningTov()
    {
        port = startTovProcess(process, home, desktopTovEnvironment(home, display->name()));
    }

    ~RunningTov()
    {
        process.terminate();
        if (!process.waitForFinished(20'000))
            process.kill();
        process.waitForFinished();
    }

    // Every session starts a turn, so that none falls silent long enough to be dropped as dead.
    void keepWorking()
    {
        for (int i = 0; i < workingSessions; ++i) {
            const QString json = QStringLiteral(R"({"session_id":"%1","cwd":"/home/dev/projects/project-%2",)"
                                                R"("hook_event_name":"UserPromptSubmit","prompt":"Refactor the module and run the tests"})")
                                     .arg(agentSessionID(QStringLiteral("idle-%1").arg(i)))
                                     .arg(i);
            HookClient client(port, json.toUtf8());
            QDeadlineTimer deadline(10'000);
            while (!client.isClosed() && !deadline.hasExpired())
                wait(5);
        }
    }
};

void BM_IdleTov(benchmark::State& state)
{
    const int reader = int(state.range(0));
    if (!display) {
        state.SkipWithError("needs Xvfb and openbox");
        return;
    }
    const std::unique_ptr<AccessibilityBus> bus = AccessibilityBus::start(false);
    if (!bus) {
        state.SkipWithError("needs the AT-SPI bus launcher and python3-pyatspi under a session bus");
        return;
    }
    RunningTov tov;
    if (tov.port == 0) {
        state.SkipWithError("tov did not start");
        return;
    }
    tov.keepWorking();
    // A reader starts after Tov, as Orca does: it says so on the bus, then walks the tree. The one that
    // leaves stops listening once it has walked it; the desktop still says that an assistive technology
    // runs (the launcher keeps IsEnabled), as it does once Orca quit.
    QProcess listener;
    if (reader > 0) {
        AccessibilityBus::setStatus(QStringLiteral("ScreenReaderEnabled"), true);
        listener.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(TOV_SOURCE_DIR "/bench/atspi_listener.py"), QStringLiteral("Tov"),
                        QString::number(reader == 1 ? 0 : measuredSeconds + 5)});
        listener.waitForStarted();
        QDeadlineTimer deadline(60'000);
        while (!listener.canReadLine() && listener.state() == QProcess::Running && !deadline.hasExpired())
            wait(50);
        const QByteArray ready = listener.readLine().trimmed();
        if (!ready.startsWith("ready")) {
            qWarning().noquote() << listener.readAllStandardError();
            state.SkipWithError("the reader never found tov");
            return;
        }
        state.counters["accessibles"] = ready.mid(6).toDouble();
        if (reader == 1)
            listener.waitForFinished(30'000);
    }
    wait(3000);
    for (auto _ : state) {
        tov.keepWorking();
        wait(1000);
        const double before = cpuSecondsOf(tov.process.processId());
        wait(measuredSeconds * 1000);
        state.counters["cpu_s_per_min"] = (cpuSecondsOf(tov.process.processId()) - before) * 60.0 / measuredSeconds;
        state.counters["rss_MiB"] = residentMiB(tov.process.processId());
    }
    if (reader == 2) {
        listener.waitForFinished(30'000);
        state.counters["reader_events_per_min"] = listener.readAll().trimmed().toDouble() * 60.0 / (measuredSeconds + 5);
    }
}
BENCHMARK(BM_IdleTov)
    ->ArgName("no_reader_reader_left_reader_listening")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("TOV_TEST_DISPLAY", "1");
    const std::unique_ptr<PrivateXDisplay> x = PrivateXDisplay::startForTest({});
    display = x.get();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
