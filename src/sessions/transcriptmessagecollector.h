#pragma once

#include "sessions/transcriptmessage.h"

#include <QByteArrayView>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

class TranscriptRecordParser;
struct RecordMessage;
struct TranscriptRecord;

// Turns the lines of a transcript into its chat messages as TranscriptMessage::load gives them: every
// message numbered over all that was added, the last `limit` kept. A copy goes on on its own, so a reader
// can try lines that it will read again later (a last line still being written) on a copy.
class TranscriptMessageCollector
{
public:
    // The most characters of a message's text (and of a tool's summary) kept; a longer one is cut, "…" after it.
    static constexpr qsizetype kMessageTextLimit = 256 * 1024;

    explicit TranscriptMessageCollector(qsizetype limit);

    // Adds the records of one stretch of the file between two line feeds, which may hold other line
    // breaks. False, adding nothing, when the stretch is not valid UTF-8. `readable` is how many bytes may
    // be read from text.data() on.
    bool addLines(QByteArrayView text, qsizetype readable, TranscriptRecordParser& parser);
    void addRecord(const TranscriptRecord& record);

    // The kept messages, oldest first.
    QList<TranscriptMessage> messages() const;

private:
    // A message's id: the base alone, or the base, a kind ("-text-", "-tool-") and the message's number.
    struct Id {
        QString base;
        QLatin1String kind;
        qint64 number = 0;
    };

    struct Collected {
        TranscriptMessage message;
        Id id;
        std::optional<QString> timestamp;
    };

    // The record in hand: its id base ("uuid", else a fresh UUID) and time stamp, taken once.
    class Source
    {
    public:
        explicit Source(const TranscriptRecord& record) : m_record(record) {}
        const QString& idBase();
        const std::optional<QString>& timestamp();

    private:
        const TranscriptRecord& m_record;
        std::optional<QString> m_idBase;
        std::optional<std::optional<QString>> m_timestamp;
    };

    void addUser(Source& source, const RecordMessage& message);
    void addAssistant(Source& source, const RecordMessage& message);
    void collect(Id id, TranscriptMessage message, Source& source);
    Id numberedId(Source& source, QLatin1String kind) const { return {source.idBase(), kind, m_collected}; }

    qsizetype m_limit;
    qint64 m_collected = 0;
    // A ring of the last `limit` once full; the oldest at m_collected % limit. A record's id base and time
    // stamp are taken when it gives a message; numbered ids are written, and time stamps read, only for the
    // messages handed out.
    std::vector<Collected> m_kept;
};
