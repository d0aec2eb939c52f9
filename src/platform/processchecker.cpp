#include "platform/processchecker.h"

#include "platform/processinfo.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace {

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // /proc files report a size of 0: read until the end instead of trusting it.
    return file.readAll();
}

// The boot time in whole seconds since 1970. The kernel derives it from the wall clock on every read,
// so a clock adjustment can move it by a second; it is read once per run so that start times read
// during one run always agree with each other.
std::optional<qint64> bootTime()
{
    static const std::optional<qint64> seconds = []() -> std::optional<qint64> {
        const QByteArray stat = readProcFile(QStringLiteral("/proc/stat"));
        for (const QByteArray& line : stat.split('\n')) {
            if (!line.startsWith("btime "))
                continue;
            bool ok = false;
            const qint64 value = line.mid(6).trimmed().toLongLong(&ok);
            if (ok)
                return value;
        }
        return std::nullopt;
    }();
    return seconds;
}

} // namespace

QList<qint64> ProcessChecking::ancestry(qint32 pid) const
{
    return ProcessInfo::lineage(pid);
}

std::shared_ptr<const ProcessChecking> LiveProcessChecker::shared()
{
    static const std::shared_ptr<const ProcessChecking> checker = std::make_shared<LiveProcessChecker>();
    return checker;
}

std::optional<double> LiveProcessChecker::startTime(qint32 pid) const
{
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name in parentheses may itself hold spaces and parentheses: fields are counted after
    // the last ")". What follows is field 3 (the state) onwards.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    constexpr qsizetype stateField = 3;
    constexpr qsizetype startTimeField = 22;
    if (fields.size() <= startTimeField - stateField)
        return std::nullopt;
    const QByteArray state = fields[0];
    if (state == "Z" || state == "X")
        return std::nullopt;

    bool ok = false;
    const qulonglong ticks = fields[startTimeField - stateField].toULongLong(&ok);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const std::optional<qint64> boot = bootTime();
    if (!ok || ticksPerSecond <= 0 || !boot)
        return std::nullopt;
    return double(*boot) + double(ticks) / double(ticksPerSecond);
}
