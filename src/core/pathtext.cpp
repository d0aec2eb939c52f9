/*
 * Shortens a path under the home folder to a tilde form by comparing text alone.
 */
#include "core/pathtext.h"

QString abbreviatingHome(const QString& path, const QString& home)
{
    QStringView folder(home);
    // "/home/al/" compares as "/home/al"; "/" ends up empty.
    while (folder.endsWith(u'/'))
        folder.chop(1);
    if (folder.isEmpty() || !path.startsWith(folder))
        return path;
    if (path.size() == folder.size())
        return QStringLiteral("~");
    if (path.at(folder.size()) != u'/')
        return path;
    return u'~' + path.mid(folder.size());
}
