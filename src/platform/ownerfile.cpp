#include "platform/ownerfile.h"

#include <QFile>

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
    if (ownerOnly && (opened.st_mode & 077) != 0)
        ownerOnly = ::fchmod(fd, opened.st_mode & 0700) == 0;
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
