#include "platform/appsupport.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>

QString applicationSupportDirectory()
{
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tov");
    if (!QDir(path).exists()) {
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), 0700);
    }
    return path;
}
