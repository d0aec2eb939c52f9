// The hook server under load: events per second and the latency of "POST /hook" from many concurrent
// clients on loopback (each request on its own connection, as the hook script sends it), the same through
// the application's delegate (each event applied to the registry and stored before it is answered) and
// through the whole application with its sessions window on an X display, beside a minimal epoll server
// that only answers (the floor), memory through a long flood and through unfinished uploads, and a held
// permission request answered end to end, from the store's answer to the hook script's exit. The whole
// application needs a real display (Xvfb will do: DISPLAY=:N); without one it is skipped and the rest runs
// offscreen.
#include "app/appdelegate.h"
#include "eventloop.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "launchedtov.h"
#include "platform/defaults.h"
#include "platform/tcpsocketowner.h"
#include "residentmemory.h"
#include "sessionswindow.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/common/qmlsetup.h"

#include <QApplication>
#include <QQuickWindow>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray recordedEvent()
{
    QFile file(QStringLiteral(TOV_SOURCE_DIR "/tests/fixtures/claude-code-2.1.346/hooks-edit.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return R"({"session_id":"be4c0000-0000-4000-8000-000000000000","hook_event_name":"PreToolUse","tool_name":"Bash"})";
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

QByteArray hookRequest(quint16 port, const QByteArray& body)
{
    return "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// The event of one of 100 sessions.
QByteArray sessionEvent(int number)
{
    static const QByteArray recorded = recordedEvent();
    QByteArray event = recorded;
    const qsizetype at = event.indexOf("\"session_id\":\"") + 14;
    const qsizetype end = event.indexOf('"', at);
    return event.replace(at, end - at, "be4c0000-0000-4000-8000-" + QByteArray::number(number % 100).rightJustified(12, '0'));
}

// The floor: one thread, epoll, each connection read until its request is whole, then "{}" and close.
class MinimalServer
{
public:
    MinimalServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1024);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~MinimalServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    void run()
    {
        const int poll = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event listen{};
        listen.events = EPOLLIN;
        listen.data.fd = m_listener;
        ::epoll_ctl(poll, EPOLL_CTL_ADD, m_listener, &listen);
        std::map<int, QByteArray> requests;
        static const QByteArray answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        epoll_event events[64];
        while (!m_stop) {
            const int ready = ::epoll_wait(poll, events, 64, 50);
            for (int i = 0; i < ready; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_listener) {
                    for (int client; (client = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                        epoll_event readable{};
                        readable.events = EPOLLIN;
                        readable.data.fd = client;
                        ::epoll_ctl(poll, EPOLL_CTL_ADD, client, &readable);
                    }
                    continue;
                }
                char buffer[65536];
                QByteArray& request = requests[fd];
                for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                    request.append(buffer, n);
                const qsizetype head = request.indexOf("\r\n\r\n");
                const qsizetype lengthAt = request.indexOf("Content-Length: ");
                if (head < 0 || lengthAt < 0)
                    continue;
                const qsizetype length = request.mid(lengthAt + 16, request.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
                if (request.size() < head + 4 + length)
                    continue;
                ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
                ::close(fd);
                requests.erase(fd);
            }
        }
        ::close(poll);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic_bool m_stop = false;
    std::thread m_thread;
};

// Tov itself, headless, on a free port, with its database, settings and log in a temporary folder.
struct RunningTov : LaunchedTov {
    explicit RunningTov(const QVariantMap& settings = {})
        : LaunchedTov(settings)
    {
        while (delegate->httpServer().listeningPort() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
};

struct LoadResult {
    qint64 answered = 0;
    qint64 failures = 0;
    double seconds = 0;
    double mainThreadCpuSeconds = 0;  // what the main thread spent meanwhile
    std::vector<double> latenciesUs;
    // The tool of the last answered event of each session.
    std::map<QString, QString> lastAnsweredTool;
};

double mainThreadCpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

// The body of client `client`'s `number`-th event: its session, and the tool the event names.
struct PostedEvent {
    QByteArray body;
    QString session;
    QString tool;
};
using EventMaker = std::function<PostedEvent(int client, int clients, int number)>;

// The load of the delegate-alone measure: 100 sessions, the i-th event of all clients to session i % 100.
PostedEvent sharedSessionEvent(int client, int clients, int number)
{
    return {sessionEvent(client + number * clients), {}, {}};
}

// Each client posts to sessions of its own (96 in all for 8 clients), one after the other, each event
// naming a tool of its own: the last answered event of a session is known and must be the one stored.
PostedEvent ownSessionEvent(int client, int clients, int number)
{
    static const QByteArray recorded = recordedEvent();
    const int perClient = std::max(1, 100 / clients);
    const QString session = QStringLiteral("bench-%1").arg(client + clients * (number % perClient));
    const QString tool = QStringLiteral("mcp__bench__step_%1_%2").arg(client).arg(number);
    QByteArray body = recorded;
    const qsizetype at = body.indexOf("\"session_id\":\"") + 14;
    body.replace(at, body.indexOf('"', at) - at, session.toUtf8());
    const qsizetype toolAt = body.indexOf("\"tool_name\":\"") + 13;
    body.replace(toolAt, body.indexOf('"', toolAt) - toolAt, tool.toUtf8());
    return {body, session, tool};
}

// `clients` threads post events for `duration` while the main thread runs its event loop.
LoadResult postFor(quint16 port, int clients, std::chrono::milliseconds duration,
                   const std::function<void()>& whileWaiting = {}, const EventMaker& makeEvent = sharedSessionEvent)
{
    std::atomic_bool stop = false;
    std::atomic<qint64> answered = 0;
    std::atomic<qint64> failures = 0;
    std::vector<std::vector<double>> perClient{size_t(clients)};
    std::vector<std::map<QString, QString>> lastTools{size_t(clients)};
    std::vector<std::thread> threads;
    const double cpuBefore = mainThreadCpuSeconds();
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (int n = 0; !stop; ++n) {
                const PostedEvent event = makeEvent(c, clients, n);
                const auto sent = Clock::now();
                if (!postOnce(port, hookRequest(port, event.body))) {
                    ++failures;
                } else {
                    ++answered;
                    if (!event.session.isEmpty())
                        lastTools[size_t(c)][event.session] = event.tool;
                }
                perClient[size_t(c)].push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            }
        });
    }
    while (Clock::now() - start < duration) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (whileWaiting)
            whileWaiting();
    }
    stop = true;
    // The last requests still need the main thread to be answered.
    std::atomic_int joined = 0;
    std::thread joiner([&] {
        for (std::thread& thread : threads)
            thread.join();
        joined = 1;
    });
    while (!joined)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    joiner.join();
    LoadResult result;
    result.answered = answered;
    result.failures = failures;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.mainThreadCpuSeconds = mainThreadCpuSeconds() - cpuBefore;
    for (const auto& latencies : perClient)
        result.latenciesUs.insert(result.latenciesUs.end(), latencies.begin(), latencies.end());
    for (const auto& tools : lastTools)
        result.lastAnsweredTool.insert(tools.begin(), tools.end());
    return result;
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

// The accept path: hook events answered per second by a server that asks the kernel who owns each peer's
// socket (the default) and by one that takes every peer as its own user's, side by side in interleaved
// rounds of `clients` threads each making one connection after another.
void BM_AcceptWithAndWithoutPeerCheck(benchmark::State& state)
{
    const int clients = int(state.range(0));
    HTTPHookServer checked(0);
    HTTPHookServer unchecked(0);
    unchecked.setPeerOwnerLookup([](const TcpConnection&) { return std::optional<uid_t>(::geteuid()); });
    for (HTTPHookServer* server : {&checked, &unchecked}) {
        server->start();
        while (!server->isRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    LoadResult withCheck;
    LoadResult without;
    const auto add = [](LoadResult& total, const LoadResult& round) {
        total.answered += round.answered;
        total.failures += round.failures;
        total.seconds += round.seconds;
        total.latenciesUs.insert(total.latenciesUs.end(), round.latenciesUs.begin(), round.latenciesUs.end());
    };
    for (auto _ : state) {
        add(without, postFor(unchecked.listeningPort(), clients, std::chrono::milliseconds(1500)));
        add(withCheck, postFor(checked.listeningPort(), clients, std::chrono::milliseconds(1500)));
    }
    if (withCheck.failures || without.failures)
        state.SkipWithError("a request failed");
    const double checkedRate = double(withCheck.answered) / withCheck.seconds;
    const double uncheckedRate = double(without.answered) / without.seconds;
    state.counters["checked_per_s"] = checkedRate;
    state.counters["unchecked_per_s"] = uncheckedRate;
    state.counters["ratio"] = checkedRate / uncheckedRate;
    state.counters["checked_p50_us"] = percentile(withCheck.latenciesUs, 0.50);
    state.counters["unchecked_p50_us"] = percentile(without.latenciesUs, 0.50);
}
BENCHMARK(BM_AcceptWithAndWithoutPeerCheck)->Arg(1)->Arg(8)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

// One look-up of a peer socket's owner, from each of the kernel's two tables.
void BM_SocketOwnerLookup(benchmark::State& state)
{
    const bool sockDiag = state.range(0) == 0;
    MinimalServer server;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);
    for (auto _ : state) {
        const auto owner = sockDiag ? TcpSocketOwner::fromSockDiag(reinterpret_cast<sockaddr*>(&local),
                                                                   reinterpret_cast<sockaddr*>(&address))
                                    : TcpSocketOwner::fromProcNet(reinterpret_cast<sockaddr*>(&local),
                                                                  reinterpret_cast<sockaddr*>(&address));
        if (owner != ::geteuid())
            state.SkipWithError("the owner was not found");
        benchmark::DoNotOptimize(owner);
    }
    state.SetLabel(sockDiag ? "sock_diag" : "/proc/net/tcp");
    ::close(client);
}
BENCHMARK(BM_SocketOwnerLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Events answered per second by Tov, each applied and stored first, and by the minimal server, side by side
// in interleaved rounds.
void BM_StoredAndAnsweredAgainstTheFloor(benchmark::State& state)
{
    const int clients = int(state.range(0));
    RunningTov tov;
    MinimalServer floor;
    double tovRate = 0;
    double floorRate = 0;
    double tovCpu = 0;
    qint64 tovEvents = 0;
    std::vector<double> tovLatencies;
    std::vector<double> floorLatencies;
    for (auto _ : state) {
        LoadResult onFloor = postFor(floor.port(), clients, std::chrono::milliseconds(2000));
        LoadResult onTov = postFor(tov.delegate->httpServer().listeningPort(), clients, std::chrono::milliseconds(2000));
        floorRate += double(onFloor.answered) / onFloor.seconds;
        tovRate += double(onTov.answered) / onTov.seconds;
        tovCpu += onTov.mainThreadCpuSeconds;
        tovEvents += onTov.answered;
        tovLatencies.insert(tovLatencies.end(), onTov.latenciesUs.begin(), onTov.latenciesUs.end());
        floorLatencies.insert(floorLatencies.end(), onFloor.latenciesUs.begin(), onFloor.latenciesUs.end());
        if (onTov.failures || onFloor.failures)
            state.SkipWithError("a request failed");
    }
    state.counters["tov_per_s"] = tovRate / double(state.iterations());
    state.counters["floor_per_s"] = floorRate / double(state.iterations());
    state.counters["ratio"] = tovRate / floorRate;
    state.counters["tov_p50_us"] = percentile(tovLatencies, 0.50);
    state.counters["tov_p99_us"] = percentile(tovLatencies, 0.99);
    state.counters["floor_p99_us"] = percentile(floorLatencies, 0.99);
    state.counters["tov_main_us_per_event"] = tovCpu * 1e6 / double(std::max<qint64>(1, tovEvents));
}
BENCHMARK(BM_StoredAndAnsweredAgainstTheFloor)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole application with its sessions window, which lists every session the load creates.
struct WindowedTov : TovWithSessionsWindow {
    WindowedTov()
    {
        while (delegate->httpServer().listeningPort() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        settle(500);
    }

    // Sessions whose stored record does not name the tool of their last answered event.
    int unstored(const std::map<QString, QString>& lastAnsweredTool) const
    {
        std::map<QString, QString> stored;
        for (const auto& session : delegate->sessionManager().store().loadAll())
            stored[session->id()] = session->toolName().value_or(QString());
        return int(std::count_if(lastAnsweredTool.begin(), lastAnsweredTool.end(), [&stored](const auto& answered) {
            return stored[answered.first] != answered.second;
        }));
    }
};

// Events answered per second by the whole application with its sessions window shown, and with it
// hidden, beside the minimal server, in interleaved rounds; every answered event must be in the store.
void BM_WholeApplicationAgainstTheFloor(benchmark::State& state)
{
    const int clients = int(state.range(0));
    WindowedTov tov;
    if (const QString unusable = tov.unusable(); !unusable.isEmpty()) {
        state.SkipWithError(qPrintable(unusable));
        return;
    }
    MinimalServer floor;
    const quint16 port = tov.delegate->httpServer().listeningPort();
    // Every session listed before the measure.
    postFor(port, clients, std::chrono::milliseconds(500), {}, ownSessionEvent);
    double floorRate = 0;
    double shownRate = 0;
    double hiddenRate = 0;
    std::vector<double> floorLatencies;
    std::vector<double> shownLatencies;
    std::vector<double> hiddenLatencies;
    double shownCpu = 0;
    double hiddenCpu = 0;
    qint64 shownEvents = 0;
    qint64 hiddenEvents = 0;
    int unstored = 0;
    const auto measure = [&](quint16 on, double& rate, std::vector<double>& latencies, double* cpu = nullptr,
                             qint64* events = nullptr) {
        const LoadResult result = postFor(on, clients, std::chrono::milliseconds(2000), {}, ownSessionEvent);
        rate += double(result.answered) / result.seconds;
        if (cpu) {
            *cpu += result.mainThreadCpuSeconds;
            *events += result.answered;
        }
        latencies.insert(latencies.end(), result.latenciesUs.begin(), result.latenciesUs.end());
        if (on == port)
            unstored += tov.unstored(result.lastAnsweredTool);
        if (result.failures)
            state.SkipWithError("a request failed");
    };
    for (auto _ : state) {
        measure(floor.port(), floorRate, floorLatencies);
        tov.window()->show();
        settle(200);
        measure(port, shownRate, shownLatencies, &shownCpu, &shownEvents);
        tov.window()->hide();
        settle(200);
        measure(port, hiddenRate, hiddenLatencies, &hiddenCpu, &hiddenEvents);
    }
    const double rounds = double(state.iterations());
    state.counters["floor_per_s"] = floorRate / rounds;
    state.counters["shown_per_s"] = shownRate / rounds;
    state.counters["hidden_per_s"] = hiddenRate / rounds;
    state.counters["shown_ratio"] = shownRate / floorRate;
    state.counters["hidden_ratio"] = hiddenRate / floorRate;
    state.counters["floor_p99_us"] = percentile(floorLatencies, 0.99);
    state.counters["shown_p50_us"] = percentile(shownLatencies, 0.50);
    state.counters["shown_p99_us"] = percentile(shownLatencies, 0.99);
    state.counters["hidden_p99_us"] = percentile(hiddenLatencies, 0.99);
    // The main thread's time per answered event: what the views add, less hostage to a busy machine.
    state.counters["shown_main_us_per_event"] = shownCpu * 1e6 / double(std::max<qint64>(1, shownEvents));
    state.counters["hidden_main_us_per_event"] = hiddenCpu * 1e6 / double(std::max<qint64>(1, hiddenEvents));
    state.counters["unstored"] = unstored;
    if (unstored)
        state.SkipWithError("an answered event is missing from the store");
}
BENCHMARK(BM_WholeApplicationAgainstTheFloor)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Resident memory through a 30 s flood at 32 clients: what it was before, its peak, and what it is after.
void BM_MemoryThroughAFlood(benchmark::State& state)
{
    RunningTov tov;
    for (auto _ : state) {
        const double before = residentMiB();
        double peak = before;
        const LoadResult flood = postFor(tov.delegate->httpServer().listeningPort(), 32, std::chrono::seconds(30),
                                         [&peak] { peak = std::max(peak, residentMiB()); });
        state.counters["events"] = double(flood.answered);
        state.counters["rss_before_MiB"] = before;
        state.counters["rss_peak_MiB"] = peak;
        state.counters["rss_after_MiB"] = residentMiB();
    }
}
BENCHMARK(BM_MemoryThroughAFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// 40 uploads that announce a body and never finish it, each sending all of it but its last byte as fast as
// the server reads: the resident memory of the process (server and clients) before, at its peak and after
// the clients have gone, and the most bytes the server held. Arg 0: limits as they were before the body
// and buffer bounds (a request of up to 64 MiB, nothing across connections), 60 MiB announced; Arg 1:
// today's limits, 60 MiB announced; Arg 2: today's limits, each upload at the body limit.
void BM_UnfinishedUploads(benchmark::State& state)
{
    constexpr int uploads = 40;
    constexpr qsizetype MiB = 1024 * 1024;
    HTTPHookServer::Limits limits;
    if (state.range(0) == 0) {
        limits.maximumBodySize = 64 * MiB;
        limits.maximumHeaderSize = 64 * MiB;
        limits.maximumBufferedBytes = std::numeric_limits<qsizetype>::max() / 2;
    }
    const qsizetype announced = state.range(0) == 2 ? HTTPHookServer::Limits::hookBodyLimit : 60 * MiB;
    HTTPHookServer server(0, limits);
    server.start();
    while (!server.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const quint16 port = server.listeningPort();
    const QByteArray head = "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(announced) + "\r\n\r\n";
    const QByteArray chunk(MiB, 'p');
    for (auto _ : state) {
        const double before = residentMiB();
        double peak = before;
        qsizetype heldPeak = 0;
        std::atomic<int> done = 0;
        std::atomic<qint64> sent = 0;
        std::vector<int> sockets(uploads, -1);
        std::vector<std::thread> clients;
        for (int c = 0; c < uploads; ++c) {
            clients.emplace_back([&, c] {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockets[size_t(c)] = fd;
                const timeval timeout{5, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(port);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                    && ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size()) {
                    for (qsizetype left = announced - 1; left > 0;) {
                        const ssize_t n = ::send(fd, chunk.constData(), size_t(std::min(left, chunk.size())), MSG_NOSIGNAL);
                        if (n <= 0)
                            break;  // refused and closed, or no longer read
                        left -= n;
                        sent += n;
                    }
                }
                ++done;
            });
        }
        while (done < uploads) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            peak = std::max(peak, residentMiB());
            heldPeak = std::max(heldPeak, server.bufferedBytes());
        }
        // The server still gathers what the kernel buffered of the last bytes sent.
        for (const auto sentAll = Clock::now(); Clock::now() - sentAll < std::chrono::seconds(1);) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            peak = std::max(peak, residentMiB());
            heldPeak = std::max(heldPeak, server.bufferedBytes());
        }
        for (std::thread& client : clients)
            client.join();
        for (int fd : sockets)
            ::close(fd);
        const auto settled = Clock::now();
        while (server.bufferedBytes() > 0 && Clock::now() - settled < std::chrono::seconds(5))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        state.counters["sent_MiB"] = double(sent) / double(MiB);
        state.counters["held_peak_MiB"] = double(heldPeak) / double(MiB);
        state.counters["rss_before_MiB"] = before;
        state.counters["rss_peak_MiB"] = peak;
        state.counters["rss_after_MiB"] = residentMiB();
    }
    server.stop();
}
BENCHMARK(BM_UnfinishedUploads)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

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
    const QByteArray event = R"({"session_id":"be4c0000-0000-4000-8000-000000000000","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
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
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    QApplication app(argc, argv);
    chooseQuickRenderer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
