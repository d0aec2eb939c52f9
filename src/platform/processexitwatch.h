#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;

// Tells when watched processes end, as they end: each is held by a pidfd (pidfd_open, close-on-exec), which
// the kernel makes readable once the process has exited, and the event loop wakes on it. Where the kernel
// gives no pidfd (before Linux 5.3), the watched processes are looked at every `pollInterval` instead. A
// process counts as ended once it has exited, also while its parent has not yet collected it. Main thread
// only.
class ProcessExitWatch : public QObject
{
    Q_OBJECT

public:
    enum class Method { pidfd, polling };
    static constexpr std::chrono::milliseconds pollInterval{250};

    // `method` pidfd falls back to polling for a process the kernel gives no pidfd for; tests choose polling
    // to try that path on a kernel that has pidfds.
    explicit ProcessExitWatch(Method method = Method::pidfd, QObject* parent = nullptr);
    ~ProcessExitWatch() override;

    // Watches the process until it ends or is unwatched; watching it again changes nothing. A process that
    // has already ended (or never ran) is told of at once, from the event loop.
    void watch(qint64 pid);
    void unwatch(qint64 pid);
    bool isWatching(qint64 pid) const { return m_watched.contains(pid); }

Q_SIGNALS:
    // The process ended; it is no longer watched.
    void exited(qint64 pid);

private:
    struct Watched {
        int pidfd = -1; // -1: polled
        std::unique_ptr<QSocketNotifier> notifier;
    };

    void ended(qint64 pid);
    void poll();

    const Method m_method;
    QHash<qint64, std::shared_ptr<Watched>> m_watched;
    QTimer m_pollTimer;
};
