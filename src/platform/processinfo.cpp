#include "platform/processinfo.h"

#include <QFile>
#include <QList>

#include <limits>
#include <sys/stat.h>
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

} // namespace

std::optional<qint64> ProcessInfo::parentID(qint64 pid)
{
    if (!isProcessID(pid))
        return std::nullopt;
    const QByteArray stat = readProcFile(pid, "stat");
    // The command name in parentheses may itself hold spaces and parentheses: fields are counted after
    // the last ")", where field 3 (the state) comes first and field 4 is the parent's id.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    bool ok = false;
    const qint64 parent = fields.value(1).toLongLong(&ok);
    if (!ok || parent < 1)
        return std::nullopt;
    return parent;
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
