#pragma once

#include <QList>
#include <QtGlobal>
#include <limits>
#include <memory>
#include <optional>

// Tells whether a process id still belongs to the same process: the registry compares the start time
// answered here with the one it recorded when the pid arrived, since ids are reused.
class ProcessChecking
{
public:
    virtual ~ProcessChecking() = default;

    // Seconds since 1970 (UTC) at which the process with this id started, or none when no such process
    // runs. An id outside the 32-bit range of process ids, or below 1, has none. Callable from any thread.
    std::optional<double> processStartTime(qint64 pid) const
    {
        if (pid < 1 || pid > std::numeric_limits<qint32>::max())
            return std::nullopt;
        return startTime(qint32(pid));
    }

    // The process and its ancestors, the process first, as the kernel links them now: which other agent's
    // process an agent descends from. Empty for an id outside the range of process ids, or a process that
    // is gone. Callable from any thread.
    QList<qint64> lineage(qint64 pid) const
    {
        if (pid < 1 || pid > std::numeric_limits<qint32>::max())
            return {};
        return ancestry(qint32(pid));
    }

protected:
    virtual std::optional<double> startTime(qint32 pid) const = 0;
    // Read from /proc (ProcessInfo::lineage) unless a checker knows better.
    virtual QList<qint64> ancestry(qint32 pid) const;
};

// Reads start times from the kernel: field 22 of /proc/PID/stat (clock ticks after boot) over the
// tick rate, plus the boot time in /proc/stat. A zombie has exited and counts as gone.
class LiveProcessChecker : public ProcessChecking
{
public:
    // The one checker of the application, made on first use.
    static std::shared_ptr<const ProcessChecking> shared();

protected:
    std::optional<double> startTime(qint32 pid) const override;
};
