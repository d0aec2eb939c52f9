/*
 * Follows watched process ids and reports each exit once through exited. watch prefers a pidfd
 * watched by a socket notifier. Without one, the process is polled (pidfd -1) by a shared timer
 * that reads /proc/PID/stat and stops when no polled process is left. Every report goes through
 * ended, which ignores ids no longer watched and unwatches before it emits.
 */
#include "platform/processexitwatch.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

// Whether the process has exited: gone from /proc, or a zombie its parent has not collected yet.
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return true;
    // The state follows the command name, which ends at the last ")".
    const QByteArray line = stat.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return true;
    // Example: in "1234 (sh) S 1 …" the state letter is two bytes after ')'. A line cut short
    // before it counts as ended.
    const char state = line[close + 2];
    return state == 'Z' || state == 'X';
}

} // namespace

ProcessExitWatch::ProcessExitWatch(Method method, QObject* parent) : QObject(parent), m_method(method)
{
    m_pollTimer.setInterval(pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &ProcessExitWatch::poll);
}

ProcessExitWatch::~ProcessExitWatch()
{
    for (const std::shared_ptr<Watched>& watched : std::as_const(m_watched)) {
        // Each notifier is destroyed before its descriptor is closed.
        watched->notifier.reset();
        if (watched->pidfd >= 0)
            ::close(watched->pidfd);
    }
}

void ProcessExitWatch::watch(qint64 pid)
{
    if (m_watched.contains(pid))
        return;
    auto watched = std::make_shared<Watched>();
    // The id is inserted before any check, so a second watch returns early even for an id already
    // being reported as ended.
    m_watched.insert(pid, watched);
    if (pid < 1 || pid > std::numeric_limits<pid_t>::max()) {
        // An id that no pid_t can hold names no process. The report is queued, so exited never
        // fires inside watch itself.
        QMetaObject::invokeMethod(this, [this, pid] { ended(pid); }, Qt::QueuedConnection);
        return;
    }
    // A pidfd is always close-on-exec.
    int pidfd = -1;
    bool gone = false;
    if (m_method == Method::pidfd) {
        pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
        // ESRCH means no such process. Any other failure falls through to polling.
        gone = pidfd < 0 && errno == ESRCH;
    }
    if (gone) {
        QMetaObject::invokeMethod(this, [this, pid] { ended(pid); }, Qt::QueuedConnection);
        return;
    }
    if (pidfd < 0) {
        if (!m_pollTimer.isActive())
            m_pollTimer.start();
        // A process already ended is reported without waiting for the first tick.
        if (hasEnded(pid))
            QMetaObject::invokeMethod(this, [this, pid] { ended(pid); }, Qt::QueuedConnection);
        return;
    }
    watched->pidfd = pidfd;
    watched->notifier = std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read);
    connect(watched->notifier.get(), &QSocketNotifier::activated, this, [this, pid] { ended(pid); });
}

void ProcessExitWatch::unwatch(qint64 pid)
{
    const std::shared_ptr<Watched> watched = m_watched.take(pid);
    if (!watched)
        return;
    // Called from the notifier's own signal too: it goes once that is over, no longer listening.
    if (watched->notifier) {
        watched->notifier->setEnabled(false);
        watched->notifier.release()->deleteLater();
    }
    if (watched->pidfd >= 0)
        ::close(watched->pidfd);
}

void ProcessExitWatch::ended(qint64 pid)
{
    // A queued or repeated report for a pid unwatched in the meantime is dropped.
    if (!m_watched.contains(pid))
        return;
    unwatch(pid);
    emit exited(pid);
}

void ProcessExitWatch::poll()
{
    QList<qint64> gone;
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it) {
        // The ids are gathered first, because ended removes entries from m_watched during the
        // loop.
        if (it.value()->pidfd < 0 && hasEnded(it.key()))
            gone << it.key();
    }
    for (const qint64 pid : std::as_const(gone))
        ended(pid);
    const bool polled = std::any_of(m_watched.cbegin(), m_watched.cend(),
                                    [](const std::shared_ptr<Watched>& watched) { return watched->pidfd < 0; });
    if (!polled)
        m_pollTimer.stop();
}
