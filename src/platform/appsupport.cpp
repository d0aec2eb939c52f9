#include "platform/appsupport.h"

#include "platform/ownerfile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// `parent`/Tov, its owner's alone (makeOwnerOnlyFolder).
QString ownerOnlyFolder(const QString& parent)
{
    const QString path = parent + QStringLiteral("/Tov");
    makeOwnerOnlyFolder(path);
    return path;
}

} // namespace

QString applicationSupportDirectory()
{
    return ownerOnlyFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString applicationConfigDirectory()
{
    const QString folder = ownerOnlyFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    // Links and anything but regular files are left alone.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        restrictExistingFileToOwner(folder + QLatin1Char('/') + name);
    return folder;
}

QString applicationRuntimeDirectory()
{
    // Qt makes the runtime folder (or a stand-in for a missing XDG_RUNTIME_DIR) its owner's alone first, and
    // names none when it cannot.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QString path = ownerOnlyFolder(runtime);
    struct stat folder = {};
    if (::lstat(QFile::encodeName(path).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)
        || folder.st_uid != ::getuid() || (folder.st_mode & 077) != 0)
        return {};
    return path;
}
