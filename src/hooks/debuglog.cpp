#include "hooks/debuglog.h"

#include "platform/appsupport.h"

#include <QDateTime>
#include <QFile>

QMutex& debugLogMutex()
{
    static QMutex mutex;
    return mutex;
}

QString debugLogPath()
{
    // A function-local static is initialised exactly once, even when first calls overlap.
    static const QString path = applicationSupportDirectory() + QStringLiteral("/debug.log");
    return path;
}

void debugLog(const QString& message)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    const QByteArray line = (QLatin1Char('[') + stamp + QStringLiteral("] ") + message + QLatin1Char('\n')).toUtf8();
    const QString path = debugLogPath();

    QMutexLocker lock(&debugLogMutex());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
}
