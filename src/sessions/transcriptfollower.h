#pragma once

#include "sessions/transcriptmessage.h"
#include "sessions/transcriptmessagecollector.h"
#include "sessions/transcriptparser.h"
#include "sessions/transcriptrecordparser.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <optional>

// Follows one transcript file while the agent appends to it, for a page that shows its last messages:
// each read parses only what was appended since the read before, and gives what TranscriptMessage::load
// gives for the whole file at that moment, with the same ids.
//
// The file read again whole: at a new path; when the path names another file (the agent or the user
// replaced it); when the file shrank; when the bytes where the last read ended are no longer there. A last
// line that the file ends inside of (one the agent is still writing) is tried on its own at every read
// and taken for good once its line feed is there; until it is whole JSON it adds nothing. Ids the loader
// makes up for records without "uuid" are made once, when the record is taken for good, and then kept.
//
// Holds no thread: one thread at a time may use it, any thread.
class TranscriptFollower
{
public:
    // `lineLimit`: the longest line read (tests make it short).
    explicit TranscriptFollower(int limit, qsizetype lineLimit = kTranscriptLineLimit);

    // The file's last `limit` messages, in file order. A file that cannot be read, or one with a line that
    // is not valid UTF-8, gives none. A line longer than the line limit is skipped (TranscriptLineReader).
    // Setting `cancel` from another thread ends the read at its next chunk: it then gives none, and the next
    // read goes on from the last whole line this one took.
    QList<TranscriptMessage> read(const QString& path, const std::atomic_bool* cancel = nullptr);

    // Bytes of the file taken for good: up to the line feed of its last whole line.
    qint64 offset() const { return m_offset; }
    // How many reads had to start the file from its beginning.
    int restarts() const { return m_restarts; }

private:
    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    void restart(const QString& path, std::optional<FileIdentity> identity);

    const int m_limit;
    const qsizetype m_lineLimit;
    QString m_path;
    std::optional<FileIdentity> m_identity;
    qint64 m_offset = 0;
    // The last bytes before m_offset, which a file that only grew still holds there.
    QByteArray m_bytesBeforeOffset;
    TranscriptMessageCollector m_collector;
    // A whole line was not valid UTF-8: the file reads as no messages until it is replaced or shrinks.
    bool m_invalid = false;
    // The bytes at m_offset belong to a line too long to read, skipped up to its line feed.
    bool m_insideLongLine = false;
    int m_restarts = 0;
    TranscriptRecordParser m_parser;
};
