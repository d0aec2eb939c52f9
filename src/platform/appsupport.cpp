#include "platform/appsupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

QString applicationSupportDirectory()
{
    const QString parent = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString path = parent + QStringLiteral("/Tov");
    // Made 0700 from the start, so that not even for a moment can another user list or open what it holds;
    // a folder an earlier version made readable to others becomes the owner's alone.
    QDir().mkpath(parent);
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0) {
        struct stat existing = {};
        if (::stat(encoded.constData(), &existing) == 0 && S_ISDIR(existing.st_mode) && (existing.st_mode & 077) != 0)
            ::chmod(encoded.constData(), 0700);
    }
    return path;
}
