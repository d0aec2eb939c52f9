#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

// Copies a database's write-ahead log back into the database on a thread of its own, through a connection
// of its own, so that the fsyncs of a checkpoint never hold up a commit (with the log's NORMAL syncing, a
// commit itself never waits for the disk). The writing connection turns its own automatic checkpoints off
// and calls `walGrew` after each commit; a passive checkpoint runs once the log holds `pagesPerCheckpoint`
// pages. Passive checkpoints never block the writer and never wait for a reader.
class WalCheckpointer
{
public:
    static constexpr int pagesPerCheckpoint = 1000;

    // Opens its connection to the database file; false when it cannot (the writer then keeps its own
    // automatic checkpoints).
    bool start(const QString& databasePath);
    // Stops the thread after the checkpoint in hand and closes the connection. Safe to repeat.
    void stop();
    ~WalCheckpointer() { stop(); }

    // The writer's commit hook: the log now holds `pages` pages. Callable from any thread.
    void walGrew(int pages);

private:
    void run();

    sqlite3* m_db = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;
    bool m_stopping = false;
};
