#pragma once

// For tests that put a named pipe where Tov reads a file: should Tov still be stuck opening the pipe
// after `after`, the rescue opens its writing end and closes it again, which lets the stuck open return
// (the reader then finds the pipe empty and ended); from then on it does so for every open that gets stuck. The test does not hang on such a fault: it asks
// wasNeeded() and fails. A reader that opens without waiting never needs it.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

class FifoRescue
{
public:
    explicit FifoRescue(const QString& fifo, std::chrono::milliseconds after = std::chrono::seconds(10))
        : m_path(QFile::encodeName(fifo)), m_thread([this, after] { watch(after); })
    {
    }
    ~FifoRescue()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_all();
        m_thread.join();
    }
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;

    bool wasNeeded() const { return m_needed.load(); }

private:
    void watch(std::chrono::milliseconds after)
    {
        std::unique_lock lock(m_mutex);
        const auto until = std::chrono::steady_clock::now() + after;
        while (!m_stopping) {
            if (m_stop.wait_until(lock, until) == std::cv_status::timeout)
                break;
        }
        if (m_stopping)
            return;
        // Succeeds only while someone has the pipe open for reading: a reader stuck in its open.
        while (!m_stopping) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                m_needed = true;
            }
            m_stop.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::atomic_bool m_needed = false;
    std::thread m_thread;
};
