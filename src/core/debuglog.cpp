#include "core/debuglog.h"

#include "core/savetrouble.h"
#include "core/textcut.h"
#include "core/usernotices.h"
#include "platform/appsupport.h"
#include "platform/filesave.h"
#include "platform/ownerfile.h"
#include "platform/regularfile.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A log larger than this was not written by Tov, which rolls it over at debugLogSizeLimit.
constexpr qint64 foreignLogSize = 2 * debugLogSizeLimit;

// Whether the file `status` describes can be Tov's own log: a regular file of the user's, with no other name
// (a hard link makes it another file too, ~/notes.txt say, whose text the log's lines would join).
bool isOwnFile(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid();
}

// What is at the log's path when Tov could not use it as its log: not a regular file of its own (a named
// pipe, a device, a folder, a symbolic link, whatever it points to, a file with another name, another user's
// file), or larger than Tov ever lets it grow. Empty when it is usable, or when nothing is there.
QString unusableLogProblem(const QByteArray& path)
{
    struct stat status = {};
    if (::lstat(path.constData(), &status) != 0)
        return {};
    // Lines written through a link would land in whatever file it names.
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("a symbolic link, not a regular file");
    if (!S_ISREG(status.st_mode))
        return specialFileKind(QFile::decodeName(path)) + QStringLiteral(", not a regular file");
    if (status.st_nlink > 1)
        return QStringLiteral("a hard link, one of %1 names of a file").arg(status.st_nlink);
    if (status.st_uid != ::geteuid())
        return QStringLiteral("another user's file");
    if (status.st_size > foreignLogSize)
        return QStringLiteral("larger than %1 MiB").arg(foreignLogSize / (1024 * 1024));
    return {};
}

// Whether the log's path still names the file open as `opened`, and it is still Tov's own: one removed (its
// folder too), moved away, replaced or given a second name is not written to again.
bool pathNamesOpenLog(const QByteArray& path, const struct stat& opened)
{
    struct stat atPath = {};
    return isOwnFile(opened) && ::stat(path.constData(), &atPath) == 0 && atPath.st_dev == opened.st_dev
        && atPath.st_ino == opened.st_ino;
}

// Moves an unusable log out of the way, so that a new one starts at the path; the user hears of it. The
// line that says so goes to the new log, written by the caller once it has opened it. Empty when the path
// was usable (or nothing could be moved).
QString setAsideUnusableLog(const QByteArray& path)
{
    const QString problem = unusableLogProblem(path);
    if (problem.isEmpty())
        return {};
    const SetAside moved = setAside(QFile::decodeName(path), QStringLiteral("unusable"));
    if (moved.keptAs.isEmpty())
        return QStringLiteral("Debug log: could not use ") + QFile::decodeName(path) + QStringLiteral(" (") + problem
            + QStringLiteral(") and could not move it aside: ") + moved.problem;
    UserNotices::shared().post(QStringLiteral("Tov could not use its debug log (%1): it was kept as %2, and a new "
                                              "one was started.")
                                   .arg(problem, moved.keptAs));
    return QStringLiteral("Debug log: could not use ") + QFile::decodeName(path) + QStringLiteral(" (") + problem
        + QStringLiteral("): kept it as ") + moved.keptAs;
}

// The log file stays open between lines. Before each line the open file is looked at again: one that was
// removed (with its folder, which is made again), moved away, or replaced by another (as the trim does) is no
// longer the file at the path, and the path is opened anew, so no line goes to a file nobody reads. A line
// that cannot be written (a full disk, a read-only folder) leaves the file as it was and waits, with those
// after it, in memory (up to a limit) until a line can be written; the user is told once.
class LogFile
{
public:
    ~LogFile() { close(); }

    // Opens the file at the path when the one open is gone or none is: what is at the path is looked at
    // first, and one Tov cannot use is set aside.
    void open()
    {
        struct stat opened = {};
        if (m_fd < 0 || ::fstat(m_fd, &opened) != 0 || !pathNamesOpenLog(m_path, opened))
            reopen(m_path);
    }

    void append(const QByteArray& line)
    {
        wait(line);
        // The oldest go first: the newest lines tell most of what happens now.
        while (m_waitingSize > waitingLimit && m_waiting.size() > 1) {
            m_waitingSize -= m_waiting.takeFirst().size();
            ++m_lost;
        }
        open();
        writeWaiting();
        if (m_waiting.isEmpty()) {
            m_trouble.saved({});
            return;
        }
        // The user hears of a folder that refuses writes; a log whose folder is gone (a test's, removed
        // meanwhile) only waits.
        if (refusesWrites(m_error))
            m_trouble.failed({}, dataFolderNotice(QFileInfo(debugLogPath()).path(),
                                                  QString::fromLocal8Bit(std::strerror(m_error))));
    }

private:
    // A line to write, after those that wait already, or before them.
    void wait(const QByteArray& line, bool first = false)
    {
        if (first)
            m_waiting.prepend(line);
        else
            m_waiting.append(line);
        m_waitingSize += line.size();
    }

    // The lines that wait, oldest first, each after a roll-over when it would take the log past its limit;
    // those that could not be kept said first, in a line of their own. Stops at the first that cannot be
    // written.
    void writeWaiting()
    {
        const QByteArray& path = m_path;
        if (m_lost > 0) {
            wait(debugLogLine(QStringLiteral("Debug log: %1 lines were lost while the log could not be written")
                                  .arg(m_lost),
                              QDateTime::currentDateTimeUtc()),
                 true);
            m_lost = 0;
        }
        bool rolledOver = false;
        while (!m_waiting.isEmpty()) {
            struct stat opened = {};
            if (m_fd < 0 || ::fstat(m_fd, &opened) != 0)
                return;
            if (!rolledOver && opened.st_size > 0 && opened.st_size + m_waiting.first().size() > debugLogSizeLimit) {
                rollOver(path, opened);
                // The new log may begin with a line of its own (what was set aside): the loop takes it first.
                reopen(path);
                rolledOver = true;
                continue;
            }
            if (!write(m_waiting.first()))
                return;
            m_waitingSize -= m_waiting.takeFirst().size();
            rolledOver = false;
        }
    }

    // Append mode: every line lands after the last byte, also when another process writes the file. A line
    // written in part is taken back whole, when no other writer has written after it meanwhile: the file
    // keeps only whole lines.
    bool write(const QByteArray& line)
    {
        struct stat before = {};
        if (::fstat(m_fd, &before) != 0)
            return false;
        qsizetype written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(m_fd, line.constData() + written, size_t(line.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : ENOSPC;
                struct stat after = {};
                if (written > 0 && ::fstat(m_fd, &after) == 0 && after.st_size == before.st_size + written)
                    ::ftruncate(m_fd, before.st_size);
                return false;
            }
            written += n;
        }
        return true;
    }

    void reopen(const QByteArray& path)
    {
        close();
        const QString setAsideLine = setAsideUnusableLog(path);
        // Never through a link: what one put at the path after the look above is not written to.
        const auto openPath = [&] {
            m_fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
            m_error = m_fd < 0 ? errno : 0;
        };
        openPath();
        // Its folder removed while Tov runs (a clean-up tool, the user tidying ~/.local/share): Tov makes its
        // own folder again, never the folders above it (a test's temporary home, gone, stays gone).
        const QString folder = QFileInfo(QFile::decodeName(path)).path();
        if (m_fd < 0 && m_error == ENOENT && QFileInfo(QFileInfo(folder).path()).isDir() && makeOwnerOnlyFolder(folder))
            openPath();
        struct stat opened = {};
        if (m_fd >= 0 && (::fstat(m_fd, &opened) != 0 || !isOwnFile(opened))) {
            close();
            return;
        }
        // A log an earlier version left readable to others becomes the owner's alone.
        if (m_fd >= 0 && (opened.st_mode & 077) != 0)
            ::fchmod(m_fd, 0600);
        if (!setAsideLine.isEmpty())
            wait(debugLogLine(setAsideLine, QDateTime::currentDateTimeUtc()), true);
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

    // What lines that could not be written may hold in memory; the log's own limit is far above it.
    static constexpr qsizetype waitingLimit = 256 * 1024;

    // Fixed for the process, as debugLogPath() is.
    const QByteArray m_path = QFile::encodeName(debugLogPath());
    int m_fd = -1;
    QByteArrayList m_waiting;
    qsizetype m_waitingSize = 0;
    qsizetype m_lost = 0;
    // Why the last line could not be written (an errno value).
    int m_error = 0;
    SaveTrouble m_trouble;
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
        // A log Tov cannot use is set aside before anything reads it.
        logFile().open();
        trimDebugLog(debugLogPath());
    }
    logFile().append(line);
}

bool trimDebugLog(const QString& path)
{
    // Never more than the log may hold, and only from a regular file: a named pipe or a device there is
    // neither waited for nor read, and a link is not followed.
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const RegularFileContents file = readRegularFile(path, debugLogSizeLimit);
    if (file.status != RegularFileContents::Status::read)
        return false;
    const QByteArray& bytes = file.bytes;

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    QStringList pieces = text.split(QLatin1Char('\n'));
    constexpr qsizetype kept = 5000;
    if (pieces.size() <= kept)
        return false;
    pieces.remove(0, pieces.size() - kept);

    // A trim that cannot be written (a full disk) leaves the log as it was.
    return saveFile(path, pieces.join(QLatin1Char('\n')).toUtf8(), QFileDevice::ReadOwner | QFileDevice::WriteOwner).saved;
}
