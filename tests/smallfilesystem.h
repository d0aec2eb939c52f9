#pragma once

// A small file system of a test's own: a tmpfs of a given size mounted on a temporary folder, which the test
// fills to its last byte and frees again, as a disk runs full and gets room back; and a folder made read-only
// over a read-only bind mount of itself, as a read-only file system leaves it (root writes to files whatever
// their mode, never to a read-only mount). Mounting needs root's CAP_SYS_ADMIN, which scripts/test and CI have
// (both run as root); where the kernel refuses it, isMounted() is false, whyNot() says why, and the test skips
// (SKIP_WITHOUT_SMALL_FILE_SYSTEM). Every mount is undone by its path when the object goes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallFileSystem
{
public:
    explicit SmallFileSystem(qint64 bytes = 1024 * 1024)
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(m_mountPoint.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            != 0) {
            m_whyNot = QStringLiteral("mounting a tmpfs of %1 bytes failed (%2): run as root, as scripts/test does")
                           .arg(bytes)
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounts.append(m_mountPoint.path());
    }

    ~SmallFileSystem()
    {
        // The latest first: a read-only bind sits on the tmpfs. A mount a leftover process still uses is
        // detached, and goes with that process.
        for (auto it = m_mounts.crbegin(); it != m_mounts.crend(); ++it) {
            const QByteArray path = QFile::encodeName(*it);
            if (::umount2(path.constData(), 0) != 0)
                ::umount2(path.constData(), MNT_DETACH);
        }
    }

    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return !m_mounts.isEmpty(); }
    QString whyNot() const { return m_whyNot; }
    QString path() const { return m_mountPoint.path(); }
    QString filePath(const QString& name) const { return m_mountPoint.filePath(name); }

    // Takes every byte left with a file of its own, "filler" at the root: true once a write has been refused
    // for want of room.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(fillerPath()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(64 * 1024, 'f');
        bool full = false;
        for (;;) {
            const ssize_t written = ::write(fd, block.constData(), size_t(block.size()));
            if (written < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
        // Bytes smaller than a block may be left: they are taken one at a time.
        while (full && ::write(fd, "f", 1) == 1) {
        }
        ::close(fd);
        return full;
    }

    // Gives back what fill() took.
    bool free() { return QFile::remove(fillerPath()); }
    // Gives back that many bytes of it.
    bool release(qint64 bytes)
    {
        QFile filler(fillerPath());
        return filler.size() >= bytes && filler.resize(filler.size() - bytes);
    }

    // The folder (on this file system or any other) made read-only: a bind mount of it over itself, made
    // read-only; makeWritable() makes that mount writable again (files opened read-only meanwhile stay so).
    bool makeReadOnly(const QString& folder)
    {
        const QByteArray path = QFile::encodeName(folder);
        if (!m_mounts.contains(folder)) {
            if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
                return false;
            m_mounts.append(folder);
        }
        return ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }

    bool makeWritable(const QString& folder)
    {
        return m_mounts.contains(folder)
               && ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_BIND, nullptr) == 0;
    }

private:
    QString fillerPath() const { return m_mountPoint.filePath(QStringLiteral("filler")); }

    QTemporaryDir m_mountPoint;
    QStringList m_mounts;
    QString m_whyNot;
};

#define SKIP_WITHOUT_SMALL_FILE_SYSTEM(fileSystem)                                                                    \
    do {                                                                                                               \
        if (!(fileSystem).isMounted())                                                                                 \
            QSKIP(qPrintable((fileSystem).whyNot()));                                                                  \
    } while (false)
