#include "core/debuglog.h"

#include "platform/appsupport.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log file stays open between lines. Before each line the path is looked at again, so a log that
// was removed, replaced or cut by the trim is reopened at once and no line goes to a file nobody reads.
class LogFile
{
public:
    ~LogFile() { close(); }

    void append(const QByteArray& line)
    {
        const QByteArray path = QFile::encodeName(debugLogPath());
        struct stat onDisk = {};
        if (m_fd < 0 || ::stat(path.constData(), &onDisk) != 0 || onDisk.st_ino != m_inode
            || onDisk.st_dev != m_device)
            reopen(path);
        if (m_fd < 0)
            return;
        // Append mode: every line lands after the last byte, also when another process writes the file.
        qsizetype written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(m_fd, line.constData() + written, size_t(line.size() - written));
            if (n <= 0)
                return;
            written += n;
        }
    }

private:
    void reopen(const QByteArray& path)
    {
        close();
        m_fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        struct stat opened = {};
        if (m_fd >= 0 && (::fstat(m_fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
            close();
            return;
        }
        m_inode = opened.st_ino;
        m_device = opened.st_dev;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    ino_t m_inode = 0;
    dev_t m_device = 0;
};

LogFile& logFile()
{
    static LogFile file;
    return file;
}

} // namespace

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

QString appendDebugLogStamp(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

void debugLog(const QString& message)
{
    const QByteArray line = debugLogLine(message, QDateTime::currentDateTimeUtc());
    QMutexLocker lock(&debugLogMutex());
    logFile().append(line);
}

void appendDebugLog(const QString& message)
{
    static bool trimmed = false;
    const QByteArray line =
        (QLatin1Char('[') + appendDebugLogStamp(QDateTime::currentDateTimeUtc()) + QStringLiteral("] ") + message
         + QLatin1Char('\n'))
            .toUtf8();

    QMutexLocker lock(&debugLogMutex());
    if (!trimmed) {
        trimmed = true;
        trimDebugLog(debugLogPath());
    }
    logFile().append(line);
}

bool trimDebugLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    QStringList pieces = text.split(QLatin1Char('\n'));
    constexpr qsizetype kept = 5000;
    if (pieces.size() <= kept)
        return false;
    pieces.remove(0, pieces.size() - kept);

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(pieces.join(QLatin1Char('\n')).toUtf8());
    return out.commit();
}
