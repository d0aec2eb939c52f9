// The hook server under load: events per second and the latency of "POST /hook" from many concurrent
// clients on loopback (each request on its own connection, as the hook script sends it), and a held
// permission request answered end to end, from the store's answer to the hook script's exit.
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray recordedEvent()
{
    QFile file(QStringLiteral(TOV_SOURCE_DIR "/tests/fixtures/claude-code-2.1.346/hooks-edit.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return R"({"session_id":"bench","hook_event_name":"PreToolUse","tool_name":"Bash"})";
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains("\"PreToolUse\""))
            return line;
    return {};
}

// One hook request on its own connection, read until the server closes it. False on any failure.
bool postOnce(quint16 port, const QByteArray& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    char buffer[4096];
    qsizetype received = 0;
    for (ssize_t n; ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        received += n;
    ::close(fd);
    return ok && received > 0;
}

double percentile(std::vector<double>& values, double p)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + qsizetype(at), values.end());
    return values[at];
}

void BM_PostHookConcurrentClients(benchmark::State& state)
{
    const int clients = int(state.range(0));
    constexpr int requestsPerClient = 200;
    HTTPHookServer server(0);
    std::atomic<qint64> delivered{0};
    server.setOnEventReceived([&delivered](const HookEvent&) { ++delivered; });
    server.start();
    while (!server.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const quint16 port = server.listeningPort();
    const QByteArray body = recordedEvent();
    const QByteArray request = "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;

    std::vector<double> latenciesUs;
    std::atomic<int> failures{0};
    for (auto _ : state) {
        const qint64 expected = delivered + qint64(clients) * requestsPerClient;
        std::vector<std::vector<double>> perClient(static_cast<size_t>(clients));
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                for (int i = 0; i < requestsPerClient; ++i) {
                    const auto start = Clock::now();
                    if (!postOnce(port, request))
                        ++failures;
                    perClient[size_t(c)].push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
            });
        // The main thread sleeps in its event loop and delivers the events meanwhile, as the application's does.
        while (delivered < expected - failures)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (std::thread& thread : threads)
            thread.join();
        for (const auto& latencies : perClient)
            latenciesUs.insert(latenciesUs.end(), latencies.begin(), latencies.end());
    }
    state.SetItemsProcessed(state.iterations() * clients * requestsPerClient);
    state.counters["p50_us"] = percentile(latenciesUs, 0.50);
    state.counters["p99_us"] = percentile(latenciesUs, 0.99);
    state.counters["failures"] = failures.load();
}
BENCHMARK(BM_PostHookConcurrentClients)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->UseRealTime()->Unit(benchmark::kMillisecond);

// From the store's answer to the exit of the hook script that waited for it.
void BM_HeldRequestAnsweredEndToEnd(benchmark::State& state)
{
    HTTPHookServer server(0);
    PendingPermissionStore store;
    server.setOnPermissionRequest([&store](const HookEvent& event, std::shared_ptr<TcpConnection> connection) {
        store.add(event, std::move(connection));
    });
    server.start();
    while (!server.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const QByteArray event = R"({"session_id":"bench","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
                             R"("tool_input":{"command":"ls"}})";

    std::vector<double> latenciesUs;
    for (auto _ : state) {
        QProcess hook;
        hook.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"),
                                                        QStringLiteral("--port"), QString::number(server.listeningPort())});
        hook.write(event);
        hook.closeWriteChannel();
        while (store.pending().isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

        const auto start = Clock::now();
        store.resolve(store.pending().first().id, PermissionDecision::allow);
        hook.waitForFinished(10'000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        latenciesUs.push_back(seconds * 1e6);
        if (hook.readAllStandardOutput().isEmpty())
            state.SkipWithError("the hook script printed no decision");
    }
    state.counters["p50_us"] = percentile(latenciesUs, 0.50);
    state.counters["p99_us"] = percentile(latenciesUs, 0.99);
    store.cancelAll();
}
BENCHMARK(BM_HeldRequestAnsweredEndToEnd)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("XDG_DATA_HOME", QByteArray("/tmp/tov-bench-hookserver")); // the debug log goes there
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
