// What the terminal bridge does on the main thread before handing work to the background: the scan of
// running applications (editor focus, choice of terminal for a launch) and the building of a script.
#include "control/applescript.h"
#include "platform/childprocessrunner.h"
#include "control/terminalbridge.h"
#include "platform/runningapplications_linux.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <benchmark/benchmark.h>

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

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
