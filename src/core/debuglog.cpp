#include "core/debuglog.h"

#include "core/textcut.h"
#include "platform/appsupport.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log file stays open between lines. Before each line the open file is looked at again: one that was
// removed, or replaced by another (as the trim does), has no name left, and the path is opened anew, so no
// line goes to a file nobody reads.
class LogFile
{
public:
    ~LogFile() { close(); }

    void append(const QByteArray& line)
    {
        const QByteArray path = QFile::encodeName(debugLogPath());
        struct stat opened = {};
        if (m_fd < 0 || ::fstat(m_fd, &opened) != 0 || opened.st_nlink == 0) {
            reopen(path);
            if (m_fd < 0 || ::fstat(m_fd, &opened) != 0)
                return;
        }
        if (opened.st_size > 0 && opened.st_size + line.size() > debugLogSizeLimit) {
            rollOver(path, opened);
            reopen(path);
            if (m_fd < 0)
                return;
        }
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
        m_fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
        struct stat opened = {};
        if (m_fd >= 0 && (::fstat(m_fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
            close();
            return;
        }
        // A log an earlier version left readable to others becomes the owner's alone.
        if (m_fd >= 0 && (opened.st_mode & 077) != 0)
            ::fchmod(m_fd, 0600);
    }

    // Moves the full log aside, unless another writer (a second Tov on another port) already has: the
    // path then names a newer file than the one open here.
    static void rollOver(const QByteArray& path, const struct stat& opened)
    {
        struct stat atPath = {};
        if (::stat(path.constData(), &atPath) == 0 && atPath.st_dev == opened.st_dev && atPath.st_ino == opened.st_ino)
            ::rename(path.constData(), QFile::encodeName(olderDebugLogPath()).constData());
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
};

// The UTC stamp of the current second in one of the two forms, made again only when the second changes:
// formatting a date costs more than writing the line.
class StampCache
{
public:
    explicit StampCache(const char* format)
        : m_format(format)
    {
    }

    QByteArray stamp(const QDateTime& time)
    {
        const qint64 second = time.toSecsSinceEpoch();
        if (second != m_second || m_text.isEmpty()) {
            const time_t seconds = time_t(second);
            struct tm parts = {};
            ::gmtime_r(&seconds, &parts);
            char text[40];
            const size_t length = ::strftime(text, sizeof text, m_format, &parts);
            m_text = QByteArray(text, qsizetype(length));
            m_second = second;
        }
        return m_text;
    }

private:
    const char* m_format;
    qint64 m_second = 0;
    QByteArray m_text;
};

QString cappedMessage(const QString& message)
{
    if (message.size() <= debugLogMessageLimit)
        return message;
    const QString kept = cutAtCharacterBoundary(message, debugLogMessageLimit);
    return kept + QStringLiteral(" … (%1 more characters)").arg(message.size() - kept.size());
}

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

QString olderDebugLogPath()
{
    return debugLogPath() + QStringLiteral(".1");
}

QString loggedValue(const QString& value)
{
    if (value.size() <= debugLogValueLimit)
        return value;
    return cutAtCharacterBoundary(value, debugLogValueLimit) + QStringLiteral("…");
}

QByteArray debugLogLine(const QString& message, const QDateTime& time)
{
    thread_local StampCache stamps("%Y-%m-%dT%H:%M:%SZ");
    return '[' + stamps.stamp(time) + "] " + cappedMessage(message).toUtf8() + '\n';
}

QString appendDebugLogStamp(const QDateTime& time)
{
    thread_local StampCache stamps("%Y-%m-%d %H:%M:%S +0000");
    return QString::fromLatin1(stamps.stamp(time));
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
    const QByteArray line = '[' + appendDebugLogStamp(QDateTime::currentDateTimeUtc()).toLatin1() + "] "
                            + cappedMessage(message).toUtf8() + '\n';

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
