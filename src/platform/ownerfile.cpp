#include "platform/ownerfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool restrict(const QString& path, int createFlag)
{
    const QByteArray encoded = QFile::encodeName(path);
    // O_NONBLOCK: a named pipe put at the path must not hold Tov up; O_NOFOLLOW: nor may a link send the
    // change of mode elsewhere.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | createFlag,
                          0600);
    if (fd < 0)
        return createFlag == 0 && errno == ENOENT;
    struct stat opened = {};
    bool ownerOnly = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    // A second name (a hard link to ~/notes.txt) makes it another file's too: its mode is not Tov's to change.
    const bool owned = ownerOnly && opened.st_nlink == 1 && opened.st_uid == ::geteuid();
    if (ownerOnly && (opened.st_mode & 077) != 0)
        ownerOnly = owned && ::fchmod(fd, opened.st_mode & 0700) == 0;
    ::close(fd);
    return ownerOnly;
}

} // namespace

bool makeOwnerOnlyFile(const QString& path)
{
    return restrict(path, O_CREAT);
}

bool restrictExistingFileToOwner(const QString& path)
{
    return restrict(path, 0);
}

bool makeOwnerOnlyFolder(const QString& path)
{
    // Made 0700 from the start, so that not even for a moment can another user list or open what it holds.
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) == 0)
        return true;
    struct stat existing = {};
    if (::stat(encoded.constData(), &existing) != 0 || !S_ISDIR(existing.st_mode))
        return false;
    if ((existing.st_mode & 077) != 0)
        ::chmod(encoded.constData(), 0700);
    return true;
}
