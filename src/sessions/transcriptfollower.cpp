#include "sessions/transcriptfollower.h"

#include "platform/regularfile.h"
#include "sessions/transcriptparser.h"

#include <QFile>
#include <sys/stat.h>

namespace {

// Enough to tell the file that was read from another one put at its path.
constexpr qint64 kCheckedBytes = 64;

} // namespace

TranscriptFollower::TranscriptFollower(int limit, qsizetype lineLimit)
    : m_limit(limit)
    , m_lineLimit(lineLimit)
    , m_collector(limit)
{
}

void TranscriptFollower::restart(const QString& path, std::optional<FileIdentity> identity)
{
    m_path = path;
    m_identity = identity;
    m_offset = 0;
    m_bytesBeforeOffset.clear();
    m_collector = TranscriptMessageCollector(m_limit);
    m_invalid = false;
    m_insideLongLine = false;
    ++m_restarts;
}

QList<TranscriptMessage> TranscriptFollower::read(const QString& path, const std::atomic_bool* cancel)
{
    QFile file;
    struct stat status {};
    if (!openRegularFile(file, path) || ::fstat(file.handle(), &status) != 0) {
        restart(path, std::nullopt);
        return {};
    }
    const FileIdentity identity{quint64(status.st_dev), quint64(status.st_ino)};
    const auto sameBytesBeforeOffset = [&] {
        const qint64 size = m_bytesBeforeOffset.size();
        return file.seek(m_offset - size) && file.read(size) == m_bytesBeforeOffset;
    };
    if (path != m_path || identity != m_identity || qint64(status.st_size) < m_offset || !sameBytesBeforeOffset())
        restart(path, identity);
    if (!file.seek(m_offset)) {
        restart(path, std::nullopt);
        return {};
    }

    const qint64 offsetBefore = m_offset;
    std::optional<TranscriptMessageCollector> withLastLine;
    TranscriptLineReader reader(file, {cancel, path, m_lineLimit, m_insideLongLine});
    QByteArrayView text;
    while (reader.next(text)) {
        const qsizetype readable = reader.readableFrom(text.data());
        if (reader.lineEnded()) {
            if (!m_invalid && !m_collector.addLines(text, readable, m_parser))
                m_invalid = true;
            m_offset = offsetBefore + reader.consumed();
        } else if (!m_invalid) {
            // Being written: tried on a copy, and read again next time. Bytes cut inside a character are
            // a line caught half-written like any other, not a fault of the file.
            withLastLine = m_collector;
            if (!withLastLine->addLines(text, readable, m_parser))
                withLastLine.reset();
        }
    }
    if (reader.failed()) {
        restart(path, std::nullopt);
        return {};
    }
    // Skipped bytes of a long line are passed for good, also those of one the file (or the read) ends inside.
    m_offset = offsetBefore + reader.consumed();
    m_insideLongLine = reader.insideLongLine();
    if (m_offset != offsetBefore) {
        const qint64 checked = std::min(kCheckedBytes, m_offset);
        if (!file.seek(m_offset - checked)) {
            restart(path, std::nullopt);
            return {};
        }
        m_bytesBeforeOffset = file.read(checked);
    }
    if (m_invalid || reader.cancelled())
        return {};
    return withLastLine ? withLastLine->messages() : m_collector.messages();
}
