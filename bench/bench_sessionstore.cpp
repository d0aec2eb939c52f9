// Figures for the session store: the cost of one save (paid on every hook event; also with the session's
// prompt history kept in its row), of the look before every write that the database is still the file at
// its path, of a running session's index update (paid on every prompt), loading a day of 1,000 sessions at
// start-up, search and recent-sessions latency over 10,000 indexed sessions, and opening that database
// (with its check) at start-up.
#include "realisticprompt.h"
#include "platform/regularfile.h"
#include "sessions/sessionstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

std::unique_ptr<TovSession> makeSession(const QString& id, const QDateTime& updated)
{
    auto session = std::make_unique<TovSession>(TovSessionRecord{
        .id = id,
        .terminalType = QStringLiteral("kitty"),
        .terminalSessionID = QStringLiteral("12"),
        .state = SessionState::working,
        .lastMessage = QStringLiteral("Running the test suite now."),
        .lastUpdated = updated,
        .startedAt = updated.addSecs(-600),
        .projectName = QStringLiteral("webapp"),
        .cwd = QStringLiteral("/home/dev/src/webapp"),
        .lastPrompt = QStringLiteral("Fix the failing login test in src/auth/session.ts"),
        .toolName = QStringLiteral("Bash"),
        .pid = qint64(31337),
        .pidStartTime = 1.765e9,
        .transcriptPath = QStringLiteral("/home/dev/.claude/projects/-home-dev-src-webapp/") + id + QStringLiteral(".jsonl"),
        .gitBranch = QStringLiteral("feature/login")});
    return session;
}

struct Database {
    QTemporaryDir dir;
    std::unique_ptr<SessionStore> store;

    Database()
    {
        store = std::make_unique<SessionStore>(dir.filePath(QStringLiteral("tov.db")));
        store->open();
    }
};

void oneSave(benchmark::State& state)
{
    Database db;
    auto session = makeSession(QStringLiteral("s"), QDateTime::currentDateTimeUtc());
    qint64 tick = 0;
    for (auto _ : state) {
        session->setLastUpdated(session->lastUpdated().addMSecs(1));
        session->setLastMessage(QStringLiteral("step %1").arg(++tick));
        db.store->save(*session);
    }
}
BENCHMARK(oneSave)->Unit(benchmark::kMicrosecond);

// The same save of a session whose prompt history is kept with it: 0 prompts, 50 and 200 of the usual
// length, and a history at its bound of 16 prompts of the longest kept length.
void oneSaveWithPromptHistory(benchmark::State& state)
{
    Database db;
    auto session = makeSession(QStringLiteral("s"), QDateTime::currentDateTimeUtc());
    QRandomGenerator random(2026);
    QStringList prompts;
    if (state.range(0) < 0) {
        for (int i = 0; i < 16; ++i)
            prompts.append(QString(TovSession::storedTextLimit, QLatin1Char('p')));
    } else {
        for (int i = 0; i < state.range(0); ++i)
            prompts.append(realisticPrompt(random));
    }
    session->setPromptHistory(prompts);
    qint64 tick = 0;
    for (auto _ : state) {
        session->setLastUpdated(session->lastUpdated().addMSecs(1));
        session->setLastMessage(QStringLiteral("step %1").arg(++tick));
        db.store->save(*session);
    }
    state.counters["prompts"] = double(session->promptHistory().size());
}
BENCHMARK(oneSaveWithPromptHistory)->Arg(0)->Arg(50)->Arg(200)->Arg(-1)->Unit(benchmark::kMicrosecond);

// The look every write takes first: whether the database's path still names the file the connection has
// open (one stat of the path, its device and inode compared). oneSave above pays it once per save.
void databaseStillAtItsPath(benchmark::State& state)
{
    Database db;
    const QByteArray path = QFile::encodeName(db.store->dbPath());
    const std::optional<FileIdentity> opened = fileIdentity(path);
    for (auto _ : state) {
        const bool same = fileIdentity(path) == opened;
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(databaseStillAtItsPath)->Unit(benchmark::kMicrosecond);

void loadThousandRows(benchmark::State& state)
{
    Database db;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 1000; ++i)
        db.store->save(*makeSession(QStringLiteral("session-%1").arg(i), now.addSecs(-i * 60)));
    for (auto _ : state) {
        auto sessions = db.store->loadAll();
        if (sessions.size() != 1000)
            state.SkipWithError("expected 1,000 sessions");
        benchmark::DoNotOptimize(sessions);
    }
}
BENCHMARK(loadThousandRows)->Unit(benchmark::kMillisecond);

// 10,000 past sessions found in transcripts, three prompts each, one minute apart.
void fillTenThousand(SessionStore& store)
{
    QRandomGenerator random(2026);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 10000; ++i) {
        TranscriptEntry entry{QStringLiteral("session-%1").arg(i), QStringLiteral("/home/dev/src/webapp"),
                              QStringLiteral("webapp"), QStringLiteral("main"), QString(),
                              QStringLiteral("Read Edit Bash Grep"), QString(),
                              SessionStore::dateText(now.addSecs(-i * 60)), std::nullopt,
                              QStringLiteral("/t/%1.jsonl").arg(i)};
        QStringList prompts;
        for (int p = 0; p < 3; ++p)
            prompts.append(realisticPrompt(random));
        entry.prompts = prompts.join(u'\n');
        entry.summary = prompts.first();
        store.importTranscriptEntry(entry);
    }
}

// Latency figures of a query timed run by run: p50 and p99.
template<typename Run>
void timeEachRun(benchmark::State& state, Run&& run)
{
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void searchTenThousand(benchmark::State& state)
{
    Database db;
    fillTenThousand(*db.store);
    const QStringList queries = {"login", "main.cpp", "flaky test", "can't find config", "webhook",
                                 "src/app", "refactor parser", "latency deploy", "mypy", "nothing-matches-this"};
    size_t next = 0;
    timeEachRun(state, [&] { benchmark::DoNotOptimize(db.store->search(queries[next++ % queries.size()], 20)); });
}
BENCHMARK(searchTenThousand)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The index update a running session pays for each prompt it is sent, so that search finds it at once: its
// row rewritten whole with a prompt history of 1, 50 and 200 prompts, in a database of 10,000 indexed
// sessions.
void indexRunningSession(benchmark::State& state)
{
    Database db;
    fillTenThousand(*db.store);
    auto session = makeSession(QStringLiteral("running"), QDateTime::currentDateTimeUtc());
    db.store->save(*session);
    QRandomGenerator random(2026);
    QStringList prompts;
    for (int i = 0; i < state.range(0); ++i)
        prompts.append(realisticPrompt(random));
    const QString history = prompts.join(u'\n');
    timeEachRun(state, [&] {
        db.store->updateSearchIndex(session->id(), history, QStringLiteral("Read Edit Bash"), prompts.first());
    });
}
BENCHMARK(indexRunningSession)->Arg(1)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond)->Iterations(500);

// The popover's session browser opens on the 20 most recent sessions.
void recentTwentyOfTenThousand(benchmark::State& state)
{
    Database db;
    fillTenThousand(*db.store);
    timeEachRun(state, [&] { benchmark::DoNotOptimize(db.store->recentSessions(20)); });
}
BENCHMARK(recentTwentyOfTenThousand)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Opening the store at start-up over 10,000 indexed sessions: before its first write the store checks that
// the database is its own and sound (SQLite's quick check reads every page), so this grows with the file.
void openTenThousand(benchmark::State& state)
{
    Database db;
    fillTenThousand(*db.store);
    db.store->close();
    const QString path = db.dir.filePath(QStringLiteral("tov.db"));
    for (auto _ : state) {
        SessionStore store(path);
        store.open();
        state.PauseTiming();
        store.close();
        state.ResumeTiming();
    }
    state.counters["database_MiB"] = double(QFileInfo(path).size()) / (1 << 20);
}
BENCHMARK(openTenThousand)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
