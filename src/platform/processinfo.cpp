#include "platform/processinfo.h"

#include <QFile>

#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool isProcessID(qint64 pid)
{
    return pid >= 1 && pid <= std::numeric_limits<qint32>::max();
}

QByteArray readProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // /proc files report a size of 0: read until the end instead of trusting it.
    return file.readAll();
}

// The fields of /proc/PID/stat from field 3 (the state) on; empty for a process that is gone. The command
// name in parentheses before them may itself hold spaces and parentheses, so they are counted after the
// last ")".
QList<QByteArray> statFields(qint64 pid)
{
    if (!isProcessID(pid))
        return {};
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    return stat.mid(nameEnd + 1).simplified().split(' ');
}

// Field `number` of /proc/PID/stat (counted from 1, as proc(5) does) of the fields from 3 on.
std::optional<qint64> statField(const QList<QByteArray>& fields, int number)
{
    bool ok = false;
    const qint64 value = fields.value(number - 3).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<qint64> ProcessInfo::parentID(qint64 pid)
{
    const std::optional<qint64> parent = statField(statFields(pid), 4);
    if (!parent || *parent < 1)
        return std::nullopt;
    return parent;
}

QList<qint64> ProcessInfo::lineage(qint64 pid, int limit)
{
    QList<qint64> line;
    std::optional<qint64> current = pid;
    while (current && line.size() < limit && !line.contains(*current)) {
        if (statFields(*current).isEmpty())
            break;
        line << *current;
        current = parentID(*current);
    }
    return line;
}

std::optional<ProcessInfo::TerminalPlace> ProcessInfo::terminalPlace(qint64 pid)
{
    // Fields 5 (process group), 7 (tty_nr) and 8 (tpgid).
    const QList<QByteArray> fields = statFields(pid);
    const std::optional<qint64> group = statField(fields, 5);
    const std::optional<qint64> terminal = statField(fields, 7);
    const std::optional<qint64> foreground = statField(fields, 8);
    if (!group || !terminal || !foreground || *terminal < 0)
        return std::nullopt;
    return TerminalPlace{*group, quint64(*terminal), *foreground};
}

std::optional<quint64> ProcessInfo::terminalNumber(const QString& devicePath)
{
    struct stat status {};
    if (devicePath.isEmpty() || ::stat(QFile::encodeName(devicePath).constData(), &status) != 0
        || !S_ISCHR(status.st_mode))
        return std::nullopt;
    // The kernel's own encoding of a device number (new_encode_dev), which tty_nr uses.
    const quint64 major = ::major(status.st_rdev);
    const quint64 minor = ::minor(status.st_rdev);
    return (minor & 0xff) | (major << 8) | ((minor & ~quint64(0xff)) << 12);
}

std::optional<QByteArray> ProcessInfo::environmentValue(qint64 pid, const QByteArray& name)
{
    if (!isProcessID(pid) || name.isEmpty())
        return std::nullopt;
    struct stat status {};
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &status) != 0 || status.st_uid != ::geteuid())
        return std::nullopt;
    const QByteArray prefix = name + '=';
    for (const QByteArray& entry : readProcFile(pid, "environ").split('\0')) {
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    }
    return std::nullopt;
}
