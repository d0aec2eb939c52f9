/*
 * Tracks one terminal launch through a status file. makeStatusFile creates an empty file readable
 * only by its owner, and the launched shell then writes a "started PID" line and later an "ended
 * STATUS" line. state() reads and parses that file on each call until the stage is ended or
 * notOpened. The first pid seen is kept, but openTerminal hands it on only if the checker shows
 * the process started no more than two seconds before the file was made. setNotOpened or the
 * destructor unlinks the file.
 */
#include "control/agentlaunchwatch.h"

#include "platform/processchecker.h"
#include "platform/regularfile.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QUuid>

#include <limits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The shell writes two short lines; more is not its writing.
constexpr qint64 statusFileLimit = 64;

double secondsNow()
{
    // Milliseconds to seconds as a double, so it can be compared with the checker's process start
    // times in the same unit.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A number of digits only, within the limit.
std::optional<qint64> number(const QByteArray& text, qint64 limit)
{
    // Ten digits is the most a 32-bit pid needs (2147483647); longer text is refused before
    // toLongLong could overflow.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const qint64 value = text.toLongLong();
    // Values over the limit are refused: for example, "256" as an exit status gives nullopt.
    return value <= limit ? std::optional(value) : std::nullopt;
}

} // namespace

AgentLaunchWatch::~AgentLaunchWatch()
{
    // A file that was never made, or was already removed by setNotOpened, leaves the path empty
    // and nothing is unlinked.
    if (!m_statusFile.isEmpty())
        ::unlink(QFile::encodeName(m_statusFile).constData());
}

AgentLaunchWatch::Written AgentLaunchWatch::parse(const QByteArray& written)
{
    Written parsed;
    // "started 42\n" splits into ["started 42", ""], and dropping the last piece leaves one
    // complete line; "started 42" with no line feed yet leaves none and counts as no word.
    QList<QByteArray> lines = written.split('\n');
    // Each line ends with a line feed; a last line without one is still being written.
    lines.removeLast();
    if (lines.isEmpty() || lines.size() > 2 || !lines[0].startsWith("started "))
        return {};
    parsed.shellPid = number(lines[0].mid(8), std::numeric_limits<qint32>::max());
    // Pids 0 and 1 are refused as shell pids.
    if (!parsed.shellPid || *parsed.shellPid < 2)
        return {};
    if (lines.size() == 2) {
        if (!lines[1].startsWith("ended "))
            return {};
        const std::optional<qint64> status = number(lines[1].mid(6), 255);
        if (!status)
            return {};
        parsed.exitStatus = int(*status);
    }
    return parsed;
}

QString AgentLaunchWatch::makeStatusFile(const QString& folder)
{
    // A second call on the same watch returns empty and keeps the first file.
    if (folder.isEmpty() || !m_statusFile.isEmpty())
        return {};
    const QString path = folder + QStringLiteral("/launch-") + QUuid::createUuid().toString(QUuid::Id128);
    // O_EXCL fails if the name already exists and O_NOFOLLOW refuses a symbolic link, so the path
    // always names a file this call created; the descriptor is closed at once because the shell
    // writes later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          0600);
    if (fd < 0)
        return {};
    ::close(fd);
    m_statusFile = path;
    m_madeAt = secondsNow();
    m_state.hearsFromTerminal = true;
    return path;
}

void AgentLaunchWatch::setNotOpened(const QString& because)
{
    // Replaces the whole state, which also clears hearsFromTerminal.
    m_state = State{Stage::notOpened, std::nullopt, because, false};
    // No shell will write to it.
    if (!m_statusFile.isEmpty())
        ::unlink(QFile::encodeName(m_statusFile).constData());
    m_statusFile.clear();
}

AgentLaunchWatch::State AgentLaunchWatch::state()
{
    if (m_statusFile.isEmpty() || m_state.stage == Stage::ended || m_state.stage == Stage::notOpened)
        return m_state;
    const RegularFileContents contents = readRegularFile(m_statusFile, statusFileLimit);
    if (contents.status != RegularFileContents::Status::read)
        return m_state;
    const Written written = parse(contents.bytes);
    if (!written.shellPid)
        return m_state;
    if (!m_shellPid) {
        m_shellPid = written.shellPid;
        if (m_checker) {
            // Read while the shell runs, or never: a pid taken by a later process is not the shell's.
            const std::optional<double> started = m_checker->processStartTime(*m_shellPid);
            // Example: file made at 1000.0 s, process started at 999.5 s, so it is accepted; a
            // process started at 997.0 s is older than the launch and is rejected.
            if (started && *started >= m_madeAt - 2.0)
                m_shellStartTime = started;
        }
    }
    // Having a status, not just a pid, is what moves the stage to ended; later calls then return
    // early without reading the file.
    m_state.stage = written.exitStatus ? Stage::ended : Stage::running;
    m_state.exitStatus = written.exitStatus;
    return m_state;
}

void AgentLaunchWatch::openTerminal()
{
    if (m_openTerminal)
        m_openTerminal(m_shellStartTime ? m_shellPid : std::nullopt, m_shellStartTime);
}
