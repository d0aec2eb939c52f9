#include "platform/filesave.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

FileSave saveFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions newFilePermissions)
{
    // A file that is another's too (a second name of ~/notes.txt, another user's file) is replaced by one of
    // Tov's own, made as a new file is; the other keeps its text and its mode.
    struct stat existing = {};
    const bool created = ::stat(QFile::encodeName(path).constData(), &existing) != 0
        || (S_ISREG(existing.st_mode) && (existing.st_nlink > 1 || existing.st_uid != ::geteuid()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {false, file.errorString()};
    // Cancelled, the commit removes the new file and leaves the old one.
    const auto cancel = [&file](const QString& problem) {
        file.cancelWriting();
        file.commit();
        return FileSave{false, problem};
    };
    if (created && !file.setPermissions(newFilePermissions))
        return cancel(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        return cancel(file.errorString());
    // Where the file system takes the bytes in only at the sync (a full disk can say so only then), a failed
    // sync is a failed save. A file system that cannot sync at all says EINVAL: the bytes are written.
    if (::fsync(file.handle()) != 0 && errno != EINVAL)
        return cancel(QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.commit())
        return {false, file.errorString()};
    return {true, QString()};
}
