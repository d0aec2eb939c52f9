/*
 * Runs passive checkpoints on a thread of its own: start opens a connection and the thread,
 * walGrew marks a checkpoint due and wakes the thread, and stop sets the flag, joins, then closes
 * the connection.
 */
#include "sessions/walcheckpointer.h"

#include "core/debuglog.h"

#include <sqlite3.h>

bool WalCheckpointer::start(const QString& databasePath)
{
    // A second start first ends the thread and connection already running.
    stop();
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        debugLog(QStringLiteral("SessionStore: no checkpoint connection: ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
        // sqlite3_open_v2 can hand back a connection even when it fails, and that connection must
        // still be closed.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 3000);
    // A connection learns that the database keeps a write-ahead log only once it has read it.
    sqlite3_exec(m_db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    m_stopping = false;
    m_due = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void WalCheckpointer::stop()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void WalCheckpointer::walGrew(int pages)
{
    if (pages < pagesPerCheckpoint)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_due = true;
    }
    m_wake.notify_one();
}

void WalCheckpointer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_due || m_stopping; });
        if (m_stopping)
            return;
        m_due = false;
        lock.unlock();
        // Runs with the mutex released so walGrew never waits on a checkpoint's fsyncs; a request
        // made meanwhile sets m_due again and brings one more pass.
        const int result = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (result != SQLITE_OK && result != SQLITE_BUSY)
            debugLog(QStringLiteral("SessionStore: checkpoint failed: ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
        lock.lock();
    }
}
