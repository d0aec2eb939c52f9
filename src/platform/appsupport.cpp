#include "platform/appsupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

QString applicationSupportDirectory()
{
    const QString parent = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString path = parent + QStringLiteral("/Tov");
    // Made 0700 from the start, so that not even for a moment can another user list or open what it holds.
    QDir().mkpath(parent);
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    return path;
}
