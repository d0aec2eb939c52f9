#pragma once

#include "sessions/sessionstore.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Defaults;
class QThread;

// Makes the agent's past transcripts findable: reads every transcript under ~/.claude/projects whose
// session has no search-index row yet and imports it into the store. The first run of this version reads
// every transcript again and replaces the index rows of its session (the setting
// "transcriptIndexer.reindexV2", set once a pass has read them all); a session it finds no transcript for
// keeps its rows.
namespace TranscriptIndexer {

// One pass over the transcript folders. Ends early once `stop` is set, also inside a file. A transcript that
// cannot be indexed is remembered (TranscriptFileStamp) and read again only once it has changed. Blocks the
// calling thread.
void backfill(SessionStoring& store, const std::atomic_bool& stop, Defaults& defaults);

// What a transcript tells about its session; absent when it holds no prompt, cannot be read or is not
// valid UTF-8 anywhere, and when `stop` was set meanwhile. The file is read line by line; a line longer than
// the line limit is skipped. `derivedProjectDir` stands in for the working directory when no record names one.
std::optional<TranscriptEntry> parseTranscript(const QString& path, const QString& sessionID,
                                               const QString& derivedProjectDir,
                                               const std::atomic_bool* stop = nullptr);

} // namespace TranscriptIndexer

// Runs the back-fill once, on a thread of its own at low priority, while start-up goes on; `before`, where
// given, runs on that thread first (the start-up work over the whole store). Stop it at shut-down before the
// store closes: stop() ends the pass after the file in hand and waits for it.
class TranscriptIndexerThread
{
public:
    explicit TranscriptIndexerThread(std::shared_ptr<SessionStoring> store);
    TranscriptIndexerThread(std::shared_ptr<SessionStoring> store, Defaults& defaults,
                            std::function<void(SessionStoring&)> before = {});
    ~TranscriptIndexerThread();

    TranscriptIndexerThread(const TranscriptIndexerThread&) = delete;
    TranscriptIndexerThread& operator=(const TranscriptIndexerThread&) = delete;

    // Starts the pass; it runs once per launch, so later calls do nothing.
    void start();
    // Asks the pass to end and waits until it has.
    void stop();
    // Waits for the pass to end by itself (tests, benchmarks).
    void wait();

private:
    const std::shared_ptr<SessionStoring> m_store;
    Defaults& m_defaults;
    const std::function<void(SessionStoring&)> m_before;
    std::atomic_bool m_stop = false;
    std::unique_ptr<QThread> m_thread;
};
