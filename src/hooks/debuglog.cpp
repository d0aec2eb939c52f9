#include "hooks/debuglog.h"

#include "platform/appsupport.h"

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

QByteArray debugLogLine(const QString& message, const QDateTime& time)
{
    const QString stamp = time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    return (QLatin1Char('[') + stamp + QStringLiteral("] ") + message + QLatin1Char('\n')).toUtf8();
}

void debugLog(const QString& message)
{
    const QByteArray line = debugLogLine(message, QDateTime::currentDateTimeUtc());
    const QString path = debugLogPath();

    QMutexLocker lock(&debugLogMutex());
    // Append mode: every line lands after the last byte, also when another process writes the file.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        file.write(line);
}
