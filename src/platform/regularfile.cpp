#include "platform/regularfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Opens without waiting and without taking a terminal as the controlling one.
int openForReading(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// "a named pipe", "a folder", ... for a file that is not a regular one.
QString kindOf(unsigned mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mebibyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

RegularFileContents refused(QString problem)
{
    return {RegularFileContents::Status::refused, {}, std::move(problem)};
}

// Opens `file` on the regular file at `path` and fills `opened` with what fstat says of it: `read` (with
// no bytes) when it opened; otherwise `file` stays closed and the result says why (missing when nothing
// is at the path).
RegularFileContents openRegular(QFile& file, const QString& path, struct stat& opened)
{
    file.close();
    const int fd = openForReading(path);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        return refused(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (::fstat(fd, &opened) != 0) {
        const QString problem = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return refused(problem);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return refused(kindOf(opened.st_mode) + QStringLiteral(", not a regular file"));
    }
    // Reads of a regular file never wait for data, so the flag changes nothing from here on.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refused(file.errorString());
    }
    return {RegularFileContents::Status::read, {}, {}};
}

} // namespace

bool openRegularFile(QFile& file, const QString& path)
{
    struct stat opened = {};
    return openRegular(file, path, opened).status == RegularFileContents::Status::read;
}

RegularFileContents readRegularFile(const QString& path, qint64 limit)
{
    QFile file;
    struct stat opened = {};
    if (RegularFileContents result = openRegular(file, path, opened); result.status != RegularFileContents::Status::read)
        return result;
    const QString tooLarge = QStringLiteral("larger than ") + sizeText(limit);
    if (opened.st_size > limit)
        return refused(tooLarge);
    // Read in pieces up to the limit, which also holds for a file that has grown since.
    QByteArray bytes;
    bytes.reserve(qsizetype(opened.st_size));
    char piece[65536];
    for (;;) {
        const qint64 got = file.read(piece, sizeof piece);
        if (got < 0)
            return refused(file.errorString());
        if (got == 0)
            break;
        if (bytes.size() + got > limit)
            return refused(tooLarge);
        bytes.append(piece, qsizetype(got));
    }
    return {RegularFileContents::Status::read, std::move(bytes), {}};
}

QString specialFileKind(const QString& path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return {};
    return kindOf(status.st_mode);
}

namespace {

bool existsAsAnything(const QByteArray& path)
{
    struct stat status = {};
    return ::lstat(path.constData(), &status) == 0 || errno != ENOENT;
}

// Renames without ever replacing what is at `to`: false, with errno EEXIST, when something is there.
bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: looked at first, which leaves only a moment between look and move.
    if (existsAsAnything(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

SetAside setAside(const QString& path, const QString& label, const QStringList& companionSuffixes,
                  const QDateTime& time)
{
    QStringList companions;
    for (const QString& suffix : companionSuffixes) {
        if (existsAsAnything(QFile::encodeName(path + suffix)))
            companions.append(suffix);
    }
    const QString stem = path + u'.' + label + u'-' + time.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const auto isFree = [&companions](const QString& kept) {
        return !existsAsAnything(QFile::encodeName(kept))
            && std::none_of(companions.cbegin(), companions.cend(), [&kept](const QString& suffix) {
                   return existsAsAnything(QFile::encodeName(kept + suffix));
               });
    };
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString kept = attempt == 1 ? stem : stem + QStringLiteral("-%1").arg(attempt);
        if (!isFree(kept))
            continue;
        if (!renameWithoutReplacing(QFile::encodeName(path), QFile::encodeName(kept))) {
            if (errno == EEXIST)
                continue;  // taken between the look and the move
            return {QString(), QString::fromLocal8Bit(std::strerror(errno))};
        }
        SetAside result{kept, QString()};
        for (const QString& suffix : std::as_const(companions)) {
            if (!renameWithoutReplacing(QFile::encodeName(path + suffix), QFile::encodeName(kept + suffix))
                && errno != ENOENT)
                result.problem = path + suffix + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        }
        return result;
    }
    return {QString(), QStringLiteral("no free name beside it")};
}

std::optional<FileIdentity> fileIdentity(const QByteArray& encodedPath)
{
    struct stat status = {};
    if (::stat(encodedPath.constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}
