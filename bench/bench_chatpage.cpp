// Figures for the chat page's transcript: the longest stall of the interface thread while the page
// refreshes a transcript of 1, 10 and 100 MB that the agent keeps appending to (as the lateness of a 1 ms
// timer, and as the longest single event handled there), beside the reference of
// reading the whole file on that thread once (what a refresh without the worker and the follower costs
// there), and beside the stall of an idle interface thread over the same time, all measured in the same
// run; and the time from a line appended to the transcript to the frame
// that shows it on the page, with the page's own 3 s tick, and the longest event of the interface thread
// meanwhile, the page being drawn.
#include "sessions/tovsession.h"
#include "sessions/transcriptmessage.h"
#include "views/chat/chatmessagelistmodel.h"
#include "views/chat/chatviewmodel.h"
#include "views/common/qmlsetup.h"
#include "windowedcomponent.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

// Runs the event loop until `done` holds or the time is up; whether it holds.
bool runUntil(const std::function<bool()>& done, int timeout)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start(1);
    if (!done())
        loop.exec();
    return done();
}

// One turn of a session as Claude Code writes it: a prompt, a reply, a tool call and its long result.
QByteArray turn(qint64 n)
{
    const QByteArray id = QByteArray::number(n);
    const QByteArray common = R"("cwd":"/home/dev/src/webapp","sessionId":"s","version":"2.1.346")";
    return R"({"type":"user","uuid":"u)" + id + R"(",)" + common
        + R"(,"message":{"role":"user","content":"Fix the login flow, attempt )" + id + R"("}})" + "\n"
        + R"({"type":"assistant","uuid":"a)" + id + R"(",)" + common
        + R"(,"message":{"role":"assistant","content":[{"type":"text","text":"The **token refresh** races the request."},)"
        + R"({"type":"tool_use","id":"t)" + id + R"(","name":"Bash","input":{"command":"make test","description":"Run the tests"}}]}})"
        + "\n" + R"({"type":"user","uuid":"r)" + id + R"(",)" + common
        + R"(,"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t)" + id + R"(","content":")"
        + QByteArray(1500, 'o') + R"("}]}})" + "\n";
}

qint64 writeTranscript(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    qint64 n = 0;
    while (file.size() < bytes)
        file.write(turn(n++));
    return n;
}

// Appends a turn to the transcript every 20 ms on a thread of its own, as the agent would, until stopped.
class GrowingTranscript
{
public:
    GrowingTranscript(QString path, qint64 firstTurn)
        : m_thread([this, path = std::move(path), firstTurn] {
            QFile file(path);
            if (!file.open(QIODevice::Append))
                return;
            for (qint64 n = firstTurn; !m_stop; ++n) {
                file.write(turn(n));
                file.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    {
    }
    ~GrowingTranscript()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// The application, timing each event it hands out on the interface thread: the longest is the longest
// piece of work done there, apart from the time the machine gave to other processes.
class TimingApplication : public QGuiApplication
{
public:
    using QGuiApplication::QGuiApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0)
            return QGuiApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const bool handled = QGuiApplication::notify(receiver, event);
        longest = std::max(longest, timer.nsecsElapsed());
        --m_depth;
        return handled;
    }

    static TimingApplication& instance() { return *static_cast<TimingApplication*>(QCoreApplication::instance()); }
    static double takeLongestMilliseconds()
    {
        const double ms = double(instance().longest) / 1e6;
        instance().longest = 0;
        return ms;
    }

    qint64 longest = 0;

private:
    int m_depth = 0;
};

// The longest time the interface thread did not turn its event loop, from a 1 ms timer's late ticks.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMilliseconds() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Refreshes of a growing transcript on a shown page: the first reads the file whole on the page's worker,
// each later one what was appended since. The figure is the longest stall of the interface thread.
void BM_RefreshGrowingTranscript(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript.jsonl"));
    const qint64 turns = writeTranscript(path, state.range(0) << 20);
    double longest = 0;
    double longestEvent = 0;
    int refreshes = 0;
    for (auto _ : state) {
        TovSession session(TovSessionRecord{.id = QStringLiteral("s"), .state = SessionState::working, .transcriptPath = path});
        ChatViewModel chat(nullptr);
        chat.setSession(&session);
        GrowingTranscript agent(path, turns);
        StallMeter meter;
        TimingApplication::takeLongestMilliseconds();
        int refreshed = 0;
        QObject::connect(&chat, &ChatViewModel::transcriptRefreshed, [&refreshed] { ++refreshed; });
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, &chat, &ChatViewModel::refreshTranscript);
        chat.appear();
        ticks.start(100);
        if (!runUntil([&refreshed] { return refreshed >= 20; }, 120000))
            state.SkipWithError("the refreshes did not end");
        ticks.stop();
        chat.disappear();
        longest = std::max(longest, meter.longestMilliseconds());
        longestEvent = std::max(longestEvent, TimingApplication::takeLongestMilliseconds());
        refreshes += refreshed;
    }
    state.counters["longest_event_ms"] = longestEvent;
    state.counters["file_MB"] = double(state.range(0));
    state.counters["refreshes"] = refreshes;
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_RefreshGrowingTranscript)->Arg(1)->Arg(10)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);

// The reference for the stall: the same two seconds with the agent appending and no page, which is how
// late the 1 ms timer ticks on this machine anyway.
void BM_IdleInterfaceThread(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript.jsonl"));
    const qint64 turns = writeTranscript(path, 1 << 20);
    double longest = 0;
    double longestEvent = 0;
    for (auto _ : state) {
        GrowingTranscript agent(path, turns);
        StallMeter meter;
        TimingApplication::takeLongestMilliseconds();
        runUntil([] { return false; }, 2000);
        longest = std::max(longest, meter.longestMilliseconds());
        longestEvent = std::max(longestEvent, TimingApplication::takeLongestMilliseconds());
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_event_ms"] = longestEvent;
}
BENCHMARK(BM_IdleInterfaceThread)->Iterations(3)->Unit(benchmark::kMillisecond);

// The reference: one read of the whole file's last 50 messages on the interface thread, which is how long
// each refresh would stall it without the worker and the follower.
void BM_WholeFileReadOnInterfaceThread(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript.jsonl"));
    writeTranscript(path, state.range(0) << 20);
    for (auto _ : state) {
        QList<TranscriptMessage> messages = TranscriptMessage::load(path, ChatViewModel::messageLimit);
        benchmark::DoNotOptimize(messages);
    }
    state.counters["file_MB"] = double(state.range(0));
}
BENCHMARK(BM_WholeFileReadOnInterfaceThread)->Arg(1)->Arg(10)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);

// A line appended to the transcript of a shown page, at a random moment of the page's 3 s tick, to the
// frame that draws it.
void BM_AppendedLineToScreen(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript.jsonl"));
    const qint64 turns = writeTranscript(path, 10 << 20);
    QQmlEngine engine;
    prepareQmlEngine(engine);
    TovSession session(TovSessionRecord{.id = QStringLiteral("s"), .state = SessionState::working, .transcriptPath = path});
    ChatViewModel chat(nullptr);
    chat.setSession(&session);
    QQuickWindow window;
    window.resize(380, 480);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tov/ChatView.qml")));
    const std::unique_ptr<QObject> root = showInWindow(component, {{"viewModel", QVariant::fromValue(&chat)}}, window);
    int refreshes = 0;
    QObject::connect(&chat, &ChatViewModel::transcriptRefreshed, [&refreshes] { ++refreshes; });
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    if (!runUntil([&refreshes] { return refreshes > 0; }, 30000))
        qFatal("the page never read its transcript");

    QRandomGenerator random(7);
    double longest = 0;
    double total = 0;
    TimingApplication::takeLongestMilliseconds();
    qint64 n = turns;
    for (auto _ : state) {
        // Somewhere in the tick after a refresh.
        const int before = refreshes;
        runUntil([&] { return refreshes > before; }, 5000);
        runUntil([] { return false; }, int(random.bounded(ChatViewModel::refreshInterval)));
        const QString last = QStringLiteral("Fix the login flow, attempt %1").arg(n);
        QElapsedTimer timer;
        timer.start();
        QFile file(path);
        if (!file.open(QIODevice::Append) || file.write(turn(n++).split('\n').first() + '\n') <= 0)
            qFatal("cannot append");
        file.close();
        const bool listed = runUntil([&] {
            const QList<TranscriptMessage>& shown = chat.messages()->messages();
            return !shown.isEmpty() && shown.last().text == last;
        }, 10000);
        const int framesBefore = frames;
        window.update();
        const bool drawn = listed && runUntil([&] { return frames > framesBefore; }, 5000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!drawn)
            state.SkipWithError("the appended line was not shown within 10 s");
        state.SetIterationTime(ms / 1e3);
        longest = std::max(longest, ms);
        total += ms;
    }
    state.counters["longest_ms"] = longest;
    // With the page drawn: its refreshes, the list's new rows and their frames.
    state.counters["longest_event_ms"] = TimingApplication::takeLongestMilliseconds();
    state.counters["mean_ms"] = total / double(state.iterations());
}
BENCHMARK(BM_AppendedLineToScreen)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
