// Figures for the debug log: one line as the services write it (paid for every hook event, and more), which
// includes the look that the path still names the log open and that it is Tov's own (an fstat and a stat).
#include "core/debuglog.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void oneLine(benchmark::State& state)
{
    static QTemporaryDir home;
    // The log's place is fixed by the first line of the process.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    const QString message = QStringLiteral("SessionManager.handleEvent: type=PreToolUse session=c0ffee00-0000-4000-8000-000000000001");
    for (auto _ : state)
        debugLog(message);
}
BENCHMARK(oneLine)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
