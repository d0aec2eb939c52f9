#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QUuid>

#include "platform/keychainhelper.h"

// A save and a read through the Secret Service. Needs a session bus with one (scripts/test-services.sh
// starts a throw-away pair); the account is unique to the run.
static void BM_SaveThenRead(benchmark::State& state)
{
    if (!qEnvironmentVariableIsSet("TOV_TEST_SERVICES")) {
        state.SkipWithError("needs the throw-away keyring of scripts/test-services.sh (TOV_TEST_SERVICES)");
        return;
    }
    const QString account = QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (auto _ : state) {
        const bool saved = KeychainHelper::save(account, QStringLiteral("123456:ABC-def"));
        auto read = KeychainHelper::read(account);
        benchmark::DoNotOptimize(saved);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_SaveThenRead)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
