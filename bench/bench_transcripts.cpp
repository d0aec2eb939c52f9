// Figures for reading the agent's transcripts: loading the chat messages of one very large transcript
// (throughput and the memory the load takes while streaming), the chat page's reader and the back-fill over
// a transcript with one very long line (or 2 GiB without a line feed), one transcript-reader pass over 50
// live sessions, and the back-fill of 200 MB of transcripts into a fresh database. The transcripts are
// generated into a temporary folder on each run.
#include "platform/processchecker.h"
#include "platform/defaults.h"
#include "sessions/sessionmanager.h"
#include "sessions/transcriptfollower.h"
#include "sessions/transcriptindexer.h"
#include "sessions/transcriptmessage.h"
#include "sessions/transcriptreader.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

// The process's peak resident set, in kB (VmHWM); reset() starts a new peak from the current size.
struct PeakMemory {
    static void reset()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    static double kilobytes(const char* field = "VmHWM:")
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble();
        }
        return 0;
    }
};

// Writes a transcript of about `bytes` bytes shaped like Claude Code's: prompts, assistant text, tool
// calls with their results, and the bookkeeping records between them. Streams to disk.
void writeTranscript(const QString& path, qint64 bytes, quint32 seed)
{
    QRandomGenerator random(seed);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    const QByteArray output(1500, 'o');
    const QByteArray common = R"("cwd":"/home/dev/src/webapp","sessionId":"s","version":"2.1.346","gitBranch":"main")";
    qint64 written = 0;
    for (int turn = 0; written < bytes; ++turn) {
        const QByteArray n = QByteArray::number(turn);
        const QByteArray stamp = R"("timestamp":"2026-12-14T17:19:44.)" + QByteArray::number(100 + turn % 900) + R"(Z")";
        QByteArray records;
        records += R"({"type":"user","uuid":"u)" + n + R"(",)" + stamp + "," + common
                   + R"(,"message":{"role":"user","content":"Fix the login flow — it crashes when the token expires )" + n
                   + "\"}}\n";
        records += R"({"type":"attachment","uuid":"at)" + n + R"(",)" + stamp + R"(,"attachment":{"content":")"
                   + QByteArray(800 + random.bounded(400), 'a') + "\"}}\n";
        records += R"({"type":"assistant","uuid":"a)" + n + R"(",)" + stamp + "," + common
                   + R"(,"message":{"id":"msg","content":[{"type":"text","text":"I'll look at the session code first, héllo ✓."}],"stop_reason":"tool_use","usage":{"input_tokens":1200,"cache_creation_input_tokens":800,"cache_read_input_tokens":30000,"output_tokens":25}}})"
                     "\n";
        records += R"({"type":"assistant","uuid":"b)" + n + R"(",)" + stamp + "," + common
                   + R"(,"message":{"id":"msg","content":[{"type":"tool_use","id":"toolu_)" + n
                   + R"(","name":"Bash","input":{"command":"npm test -- auth","description":"Run the auth tests"}}],"stop_reason":"tool_use"}})"
                     "\n";
        records += R"({"type":"user","uuid":"r)" + n + R"(",)" + stamp + "," + common
                   + R"(,"message":{"role":"user","content":[{"tool_use_id":"toolu_)" + n
                   + R"(","type":"tool_result","content":")" + output + "\"}]}}\n";
        records += R"({"type":"assistant","uuid":"c)" + n + R"(",)" + stamp + "," + common
                   + R"(,"message":{"id":"msg","content":[{"type":"text","text":"Done: the tests pass."}],"stop_reason":"end_turn"}})"
                     "\n";
        records += R"({"type":"system","subtype":"stop_hook_summary",)" + stamp + "}\n";
        records += "{\"type\":\"last-prompt\",\"lastPrompt\":\"(omitted)\"}\n";
        file.write(records);
        written += records.size();
    }
}

void BM_LoadLargeTranscript(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.jsonl"));
    const qint64 size = state.range(0) << 20;
    writeTranscript(path, size, 1);
    const double before = PeakMemory::kilobytes("VmRSS:");
    double peakIncrease = 0;
    qsizetype messages = 0;
    for (auto _ : state) {
        PeakMemory::reset();
        const QList<TranscriptMessage> loaded = TranscriptMessage::load(path, 50);
        peakIncrease = std::max(peakIncrease, PeakMemory::kilobytes() - before);
        messages = loaded.size();
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1 << 20);
    state.counters["peak_rss_increase_MB"] = peakIncrease / 1024;
    state.counters["messages_kept"] = double(messages);
}
BENCHMARK(BM_LoadLargeTranscript)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// What reading the same file whole into memory costs, for comparison with the streaming readers above.
void BM_ReadWholeFileForComparison(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.jsonl"));
    writeTranscript(path, state.range(0) << 20, 1);
    const double before = PeakMemory::kilobytes("VmRSS:");
    double peakIncrease = 0;
    for (auto _ : state) {
        PeakMemory::reset();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        peakIncrease = std::max(peakIncrease, PeakMemory::kilobytes() - before);
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["peak_rss_increase_MB"] = peakIncrease / 1024;
}
BENCHMARK(BM_ReadWholeFileForComparison)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// The back-fill's reading of one transcript, each iteration: throughput, and the most the resident memory
// grew while it read.
void parseForIndex(benchmark::State& state, const QString& path)
{
    const double before = PeakMemory::kilobytes("VmRSS:");
    double peakIncrease = 0;
    for (auto _ : state) {
        PeakMemory::reset();
        const auto entry = TranscriptIndexer::parseTranscript(path, QStringLiteral("s"), QStringLiteral("/p"));
        peakIncrease = std::max(peakIncrease, PeakMemory::kilobytes() - before);
        benchmark::DoNotOptimize(entry);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["peak_rss_increase_MB"] = peakIncrease / 1024;
}

void BM_ParseLargeTranscriptForIndex(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.jsonl"));
    writeTranscript(path, state.range(0) << 20, 2);
    parseForIndex(state, path);
}
BENCHMARK(BM_ParseLargeTranscriptForIndex)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// A transcript made of one record whose line is `lineMiB` long (a prompt of that many bytes), a turn before and
// after it; or, with `lineFeeds` false, nothing but a first record and then holes to `lineMiB` without a
// line feed (a sparse file, costing no disk).
QString writeLongLine(const QTemporaryDir& dir, qint64 lineMiB, bool lineFeeds)
{
    const QString path = dir.filePath(QStringLiteral("long-line.jsonl"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const QByteArray first = R"({"type":"user","uuid":"u0","message":{"content":"before"}})" "\n";
    file.write(first);
    if (!lineFeeds) {
        file.resize(lineMiB << 20);
        return path;
    }
    file.write(R"({"type":"user","uuid":"u1","message":{"content":")");
    const QByteArray piece(1 << 20, 'p');
    for (qint64 written = 0; written < lineMiB; ++written)
        file.write(piece);
    file.write("\"}}\n");
    file.write(R"({"type":"user","uuid":"u2","message":{"content":"after"}})" "\n");
    return path;
}

// What the chat page's reader costs over a transcript with one very long line: a line past the limit
// (32 MiB) is passed over without being held; the 2 GiB case has no line feed at all.
void BM_FollowTranscriptWithALongLine(benchmark::State& state)
{
    QTemporaryDir dir;
    const bool lineFeeds = state.range(1) != 0;
    const QString path = writeLongLine(dir, state.range(0), lineFeeds);
    const double before = PeakMemory::kilobytes("VmRSS:");
    double peakIncrease = 0;
    qsizetype messages = 0;
    for (auto _ : state) {
        PeakMemory::reset();
        TranscriptFollower follower(50);
        const QList<TranscriptMessage> read = follower.read(path);
        peakIncrease = std::max(peakIncrease, PeakMemory::kilobytes() - before);
        messages = read.size();
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["line_MiB"] = double(state.range(0));
    state.counters["peak_rss_increase_MB"] = peakIncrease / 1024;
    state.counters["messages"] = double(messages);
}
BENCHMARK(BM_FollowTranscriptWithALongLine)
    ->Args({30, 1})
    ->Args({200, 1})
    ->Args({2048, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The back-fill's reading of the same transcripts.
void BM_ParseTranscriptWithALongLineForIndex(benchmark::State& state)
{
    QTemporaryDir dir;
    parseForIndex(state, writeLongLine(dir, state.range(0), state.range(1) != 0));
}
BENCHMARK(BM_ParseTranscriptWithALongLineForIndex)
    ->Args({200, 1})
    ->Args({2048, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// 200 MB as 40 projects of 5 transcripts of 1 MB, back-filled into a fresh database each iteration.
void BM_BackfillTranscripts(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    const int projects = 40;
    const int perProject = 5;
    for (int p = 0; p < projects; ++p) {
        const QString folder = home.filePath(QStringLiteral(".claude/projects/-home-dev-src-app%1").arg(p));
        QDir().mkpath(folder);
        for (int s = 0; s < perProject; ++s)
            writeTranscript(folder + QStringLiteral("/session-%1-%2.jsonl").arg(p).arg(s), 1 << 20, p * 10 + s);
    }
    int run = 0;
    double peakIncrease = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir data;
        auto store = std::make_shared<SessionStore>(data.filePath(QStringLiteral("tov.db")));
        store->open();
        Defaults defaults(data.filePath(QStringLiteral("defaults-%1.json").arg(++run)));
        const double before = PeakMemory::kilobytes("VmRSS:");
        PeakMemory::reset();
        state.ResumeTiming();

        std::atomic_bool stop = false;
        TranscriptIndexer::backfill(*store, stop, defaults);

        state.PauseTiming();
        peakIncrease = std::max(peakIncrease, PeakMemory::kilobytes() - before);
        if (store->indexedSessionIDs().size() != projects * perProject)
            state.SkipWithError("not every transcript was indexed");
        store->close();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * qint64(projects * perProject) * (1 << 20));
    state.counters["transcripts"] = projects * perProject;
    state.counters["peak_rss_increase_MB"] = peakIncrease / 1024;
}
BENCHMARK(BM_BackfillTranscripts)->Unit(benchmark::kMillisecond)->Iterations(2);

// 50 working sessions, each with a 4 MB transcript whose turn is still running, so every pass reads
// all 50 tails in full (the reader's real steady state while agents work).
void BM_ReaderPassOverLiveSessions(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    auto store = std::make_shared<SessionStore>(data.filePath(QStringLiteral("tov.db")));
    store->open();
    SessionManager manager(store, LiveProcessChecker::shared());
    const int sessions = int(state.range(0));
    for (int i = 0; i < sessions; ++i) {
        const QString id = QStringLiteral("session-%1").arg(i);
        const QString transcript = home.filePath(id + QStringLiteral(".jsonl"));
        writeTranscript(transcript, 4 << 20, i);
        QFile append(transcript);
        append.open(QIODevice::Append);
        append.write(R"({"type":"user","message":{"content":[{"type":"tool_result","content":"running"}]}})" "\n");
        append.close();
        const QByteArray body = R"({"session_id":")" + id.toUtf8() + R"(","hook_event_name":"UserPromptSubmit","prompt":"go","transcript_path":")"
                                + transcript.toUtf8() + R"(","cwd":")" + home.path().toUtf8() + "\"}";
        manager.handleEvent(*HookEvent::decode(body));
    }
    TranscriptReader reader;
    reader.setSessionManager(&manager);
    for (auto _ : state)
        reader.check();
    state.counters["sessions"] = sessions;
    state.counters["tail_bytes_per_pass"] = double(sessions * TranscriptReader::kTailBytes);
}
BENCHMARK(BM_ReaderPassOverLiveSessions)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
