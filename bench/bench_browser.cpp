// The session browser over a full store (1,000 sessions kept, each indexed with 30 prompts):
//  - what one search and the recent list cost the thread that runs them, against a search that matches
//    nothing (the fixed cost of a query);
//  - a keystroke in the search field to the results on screen, the 80 ms pause left out, against a
//    keystroke whose search finds nothing (the key, the hop to the store's thread and back, one frame),
//    also while hook events of 50 working sessions reach the registry a thousand times a second;
//  - reading the picker's recent projects from a home of 30 projects with 40 transcripts each.
// Run it on a real display (Xvfb will do: QT_QPA_PLATFORM=xcb DISPLAY=:N); offscreen it measures Qt's
// software renderer.
#include "eventloop.h"
#include "platform/processchecker.h"
#include "realisticprompt.h"
#include "sessions/recentprojects.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/common/qmlsetup.h"
#include "views/popover/menubarview.h"
#include "views/popover/searchresultlistmodel.h"
#include "windowedbenchmarks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

namespace {

constexpr int storedSessions = 1000;

// 1,000 ended sessions, each with 30 prompts in the index, and the registry over them.
struct FullStore {
    QTemporaryDir dir;
    std::shared_ptr<SessionStore> store;
    std::unique_ptr<SessionManager> sessions;

    FullStore()
        : store(std::make_shared<SessionStore>(dir.filePath(QStringLiteral("tov.db"))))
    {
        store->open();
        QRandomGenerator random(16);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        std::vector<std::unique_ptr<TovSession>> stored;
        QList<const TovSession*> all;
        for (int i = 0; i < storedSessions; ++i) {
            const QString project = QStringLiteral("project-%1").arg(i % 40);
            stored.push_back(std::make_unique<TovSession>(TovSessionRecord{
                .id = QStringLiteral("%1-4b1e-9c7a-session-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i),
                .state = SessionState::ready,
                .lastUpdated = now.addSecs(-60 * i),
                .startedAt = now.addSecs(-60 * i - 3600),
                .endedAt = now.addSecs(-60 * i),
                .isAlive = false,
                .projectName = project,
                .cwd = QStringLiteral("/home/dev/src/") + project,
                .lastPrompt = realisticPrompt(random),
                .gitBranch = QStringLiteral("feature/branch-%1").arg(i % 7)}));
            all.append(stored.back().get());
        }
        store->saveAll(all);
        for (const auto& session : stored) {
            QStringList prompts;
            for (int p = 0; p < 30; ++p)
                prompts.append(realisticPrompt(random));
            store->updateSearchIndex(session->id(), prompts.join(u'\n'),
                                     QStringLiteral("Read Edit Bash Grep Read Edit Bash Write"), session->lastPrompt());
        }
        sessions = std::make_unique<SessionManager>(store, LiveProcessChecker::shared());
        sessions->loadSessions();
    }
};

FullStore& fullStore()
{
    static FullStore store;
    return store;
}

// What the user types, key by key: each prefix is one search.
const QStringList typed = {QStringLiteral("f"),    QStringLiteral("fi"),        QStringLiteral("fix"),
                           QStringLiteral("fix l"), QStringLiteral("fix lo"),   QStringLiteral("fix login"),
                           QStringLiteral("m"),    QStringLiteral("main.cpp"),  QStringLiteral("p99"),
                           QStringLiteral("session-99"), QStringLiteral("t"),   QStringLiteral("the"),
                           QStringLiteral("a"),    QStringLiteral("s"),         QStringLiteral("r")};

void reportPercentiles(benchmark::State& state, std::vector<double> milliseconds)
{
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["p99_ms"] = milliseconds[std::min(milliseconds.size() - 1, milliseconds.size() * 99 / 100)];
    state.counters["max_ms"] = milliseconds.back();
}

// Times each run of the work and reports the percentiles of the runs.
template <typename Work>
void timeEach(benchmark::State& state, Work work)
{
    std::vector<double> times;
    int turn = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        work(turn++);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    reportPercentiles(state, times);
}

// One search as the browser runs it (limit 20), over the typed prefixes in turn.
void BM_StoreSearch(benchmark::State& state)
{
    SessionStore& store = *fullStore().store;
    timeEach(state, [&store](int turn) {
        benchmark::DoNotOptimize(store.search(typed[turn % typed.size()], MenuBarView::searchLimit).size());
    });
}
BENCHMARK(BM_StoreSearch)->Iterations(600)->Unit(benchmark::kMillisecond);

void BM_StoreSearchNoMatch(benchmark::State& state)
{
    SessionStore& store = *fullStore().store;
    timeEach(state, [&store](int) {
        benchmark::DoNotOptimize(store.search(QStringLiteral("zzqx"), MenuBarView::searchLimit).size());
    });
}
BENCHMARK(BM_StoreSearchNoMatch)->Iterations(300)->Unit(benchmark::kMillisecond);

// The recent list, read each time the browser is shown.
void BM_StoreRecentSessions(benchmark::State& state)
{
    SessionStore& store = *fullStore().store;
    timeEach(state, [&store](int) { benchmark::DoNotOptimize(store.recentSessions(MenuBarView::recentLimit).size()); });
}
BENCHMARK(BM_StoreRecentSessions)->Iterations(300)->Unit(benchmark::kMillisecond);

// Tells when the browser's results took a search's answer.
class AnswerWatch : public QObject
{
    Q_OBJECT

public:
    bool hasAnswered = false;

public Q_SLOTS:
    void answered()
    {
        hasAnswered = true;
        emit didAnswer();
    }

Q_SIGNALS:
    void didAnswer();
};

// The popover on the browser, shown in a window of its own, its search field holding the keyboard.
struct ShownBrowser {
    QQmlEngine engine;
    std::unique_ptr<MenuBarView> view;
    std::unique_ptr<QQuickWindow> window;
    QObject* root = nullptr;

    ShownBrowser()
    {
        prepareQmlEngine(engine);
        view = std::make_unique<MenuBarView>(*fullStore().sessions, nullptr);
        MenuBarView::Timing timing;
        timing.searchDelay = std::chrono::milliseconds(0);
        view->setTiming(timing);
        view->openSearch();
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tov/MenuBarView.qml")));
        root = component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(view.get())}});
        window = std::make_unique<QQuickWindow>();
        auto* item = qobject_cast<QQuickItem*>(root);
        item->setParentItem(window->contentItem());
        item->setSize(QSizeF(380, 440));
        window->resize(380, 440);
        window->show();
        bool focused = false;
        QElapsedTimer timer;
        timer.start();
        while (!focused && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            focused = view->isSearchFieldFocused() && window->activeFocusItem();
        }
    }

    ~ShownBrowser()
    {
        delete root;
    }

    // Types the text's last character into the field (the text before it must be in the field) and waits
    // until its results are on screen; the time that took, in ms: the search's answer applied to the list
    // (announced by resultsApplied, or by the reset of a build that replaced the rows as a whole), and the
    // next frame drawn after that.
    double type(const QString& text)
    {
        const QChar key = text.back();
        AnswerWatch watch;
        bool framed = false;
        QAbstractItemModel* results = view->browserResults();
        QObject::connect(results, &QAbstractItemModel::modelReset, &watch, &AnswerWatch::answered);
        // A build that replaced the rows as a whole announced its answers by the reset alone.
        if (results->metaObject()->indexOfSignal("resultsApplied()") >= 0)
            QObject::connect(results, SIGNAL(resultsApplied()), &watch, SLOT(answered()));
        // Results that change nothing on screen draw no frame of their own: one is asked for.
        QObject::connect(&watch, &AnswerWatch::didAnswer, window.get(), &QQuickWindow::update);
        const auto onFrame = QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&watch, &framed] {
            if (watch.hasAnswered)
                framed = true;
        });
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(key));
        QCoreApplication::sendEvent(window.get(), &press);
        QCoreApplication::sendEvent(window.get(), &release);
        waitFor(framed);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        QObject::disconnect(onFrame);
        return elapsed;
    }

    // Empties the field between words, outside the measurement.
    void clear()
    {
        view->clearSearch();
        QCoreApplication::processEvents();
    }
};

// Hook events of 50 working sessions handed to the registry on the main thread, one a millisecond while
// it lives, each naming a tool of its own, as the hook server delivers a busy machine's.
class HookLoad
{
public:
    HookLoad()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const int number = m_sent++;
            fullStore().sessions->handleEvent(*HookEvent::decode(
                QStringLiteral(R"({"session_id":"load-%1","cwd":"/home/dev/src/load-%1",)"
                               R"("hook_event_name":"%2","tool_name":"Tool%3"})")
                    .arg(number % 50)
                    .arg(number % 2 ? QStringLiteral("PostToolUse") : QStringLiteral("PreToolUse"))
                    .arg(number)
                    .toUtf8()));
        });
        m_timer.start();
    }
    int sent() const { return m_sent; }

private:
    QTimer m_timer;
    int m_sent = 0;
};

// Types the words of `words` key by key, clearing the field between them, and times each keystroke;
// with `underLoad`, while the hook events of a busy machine arrive.
void typeWords(benchmark::State& state, const QStringList& words, bool underLoad = false)
{
    ShownBrowser browser;
    std::optional<HookLoad> load;
    if (underLoad) {
        load.emplace();
        settle(500);
    }
    std::vector<double> times;
    QString text;
    int next = 0;
    for (auto _ : state) {
        const QString& word = words[next % words.size()];
        text += word[text.size()];
        const double elapsed = browser.type(text);
        times.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
        if (text == word) {
            text.clear();
            ++next;
            browser.clear();
        }
    }
    reportPercentiles(state, times);
    if (load)
        state.counters["events_per_s"] = benchmark::Counter(load->sent(), benchmark::Counter::kIsRate);
}

const QStringList searchedWords = {QStringLiteral("fix login"), QStringLiteral("main.cpp"),
                                   QStringLiteral("the payment"), QStringLiteral("session store"),
                                   QStringLiteral("async")};

void BM_KeystrokeToResults(benchmark::State& state)
{
    typeWords(state, searchedWords);
}
BENCHMARK(BM_KeystrokeToResults)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_KeystrokeToNoResults(benchmark::State& state)
{
    typeWords(state, {QStringLiteral("zqxjv"), QStringLiteral("qqzzk")});
}
BENCHMARK(BM_KeystrokeToNoResults)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// Last of the keystroke measures: the load's sessions stay in the registry.
void BM_KeystrokeToResultsUnderHookEvents(benchmark::State& state)
{
    typeWords(state, searchedWords, true);
}
BENCHMARK(BM_KeystrokeToResultsUnderHookEvents)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// The picker's projects, read each time it is shown: a home whose ~/.claude/projects holds 30 project
// folders of 40 transcripts each (the fixture transcript), of which the 12 newest are listed.
void BM_LoadRecentProjects(benchmark::State& state)
{
    QTemporaryDir home;
    const QByteArray transcript = [] {
        QFile file(QStringLiteral(TOV_SOURCE_DIR "/tests/fixtures/claude-code-2.1.346/transcript-edit.jsonl"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    for (int project = 0; project < 30; ++project) {
        const QString path = home.filePath(QStringLiteral("src/project-%1").arg(project));
        QDir().mkpath(path);
        const QString transcripts = home.filePath(QStringLiteral(".claude/projects/") + QString(path).replace(u'/', u'-'));
        QDir().mkpath(transcripts);
        for (int session = 0; session < 40; ++session) {
            QFile file(transcripts + QStringLiteral("/session-%1.jsonl").arg(session));
            if (file.open(QIODevice::WriteOnly))
                file.write(transcript);
        }
    }
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    timeEach(state, [](int) { benchmark::DoNotOptimize(loadRecentProjects(MenuBarView::recentProjectLimit).size()); });
    qputenv("HOME", oldHome);
}
BENCHMARK(BM_LoadRecentProjects)->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWindowedBenchmarks(argc, argv);
}

#include "bench_browser.moc"
