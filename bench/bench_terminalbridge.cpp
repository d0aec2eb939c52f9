// What the terminal bridge does on the main thread before handing work to the background: the scan of
// running applications (editor focus, choice of terminal for a launch) and the building of a script.
#include "control/applescript.h"
#include "control/terminalbridge.h"
#include "platform/runningapplications_linux.h"

#include <QDir>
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

BENCHMARK_MAIN();
