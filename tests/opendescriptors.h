#pragma once

// The descriptors this process holds open, read from /proc/self/fd, so that a test can check that work
// which starts programs or opens sockets gives every one of them back.

#include "core/debuglog.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <dirent.h>
#include <unistd.h>

// Descriptor number -> what it names ("pipe:[123]", a path, "socket:[456]"); the descriptor that lists
// the folder is left out.
inline QMap<int, QString> openDescriptors()
{
    QMap<int, QString> open;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return open;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        bool ok = false;
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        if (!ok || fd == own)
            continue;
        char target[512];
        const ssize_t length = ::readlinkat(own, entry->d_name, target, sizeof target);
        open.insert(fd, length < 0 ? QString() : QString::fromLocal8Bit(target, length));
    }
    ::closedir(folder);
    return open;
}

// Where a process (this one when `pid` is 0) reads the file at the canonical `path`: the offset of a
// descriptor it holds open on it, or -1 when it holds none.
inline qint64 readingAt(qint64 pid, const QString& path)
{
    const QString process = pid == 0 ? QStringLiteral("self") : QString::number(pid);
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(process));
    for (const QString& fd : descriptors.entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(descriptors.filePath(fd)) != path)
            continue;
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(process, fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("pos:"))
                return line.mid(4).trimmed().toLongLong();
        }
    }
    return -1;
}

// The counts before and now and the first descriptors open now that were not open `before`, for a failure
// message.
inline QString descriptorsAddedSince(const QMap<int, QString>& before)
{
    QStringList added;
    const QMap<int, QString> now = openDescriptors();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (before.value(it.key()) != it.value() && added.size() < 20)
            added << QStringLiteral("%1 -> %2").arg(it.key()).arg(it.value());
    }
    return QStringLiteral("%1 open before, %2 now; new: %3")
        .arg(before.size())
        .arg(now.size())
        .arg(added.isEmpty() ? QStringLiteral("none") : added.join(QStringLiteral(", ")));
}

// The descriptors open when a test program starts, to check against those open once its last function has
// torn everything down: the program stands for Tov, and what it started must have given every descriptor
// back. Taken at the start of initTestCase, once the test library's own watchdog thread runs. The debug log,
// which stays open once written, counts on neither side.
class DescriptorBaseline
{
public:
    void take() { m_atStart = openDescriptors(); }
    bool isKept() const { return withoutDebugLog(openDescriptors()).size() == withoutDebugLog(m_atStart).size(); }
    QString difference() const { return descriptorsAddedSince(m_atStart); }

private:
    static QMap<int, QString> withoutDebugLog(QMap<int, QString> open)
    {
        const QString log = debugLogPath();
        open.removeIf([&log](const auto& entry) { return entry.value().startsWith(log); });
        return open;
    }

    QMap<int, QString> m_atStart;
};
