/*
 * Checks a path against offered extensions; an empty list accepts any path, and each extension
 * needs its dot.
 */
#include "platform/filepicker.h"

bool FilePicker::hasExtension(const QString& path, const QStringList& extensions)
{
    if (extensions.isEmpty())
        return true;
    for (const QString& extension : extensions) {
        if (path.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
