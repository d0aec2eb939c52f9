#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <atomic>
#include <optional>

// Pieces shared by every reader of the agent's transcript files (JSON lines, UTF-8).

// The text without the blocks the agent embeds in user text (command markup, system reminders, IDE
// context); not trimmed.
QString stripSystemTags(const QString& text);

// The bytes as text when they are valid UTF-8 as a whole.
std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes);

// Bytes cut from the middle of a file: the first up to three UTF-8 continuation bytes are dropped, so that
// a cut inside a character does not make the rest undecodable.
QByteArrayView withoutLeadingContinuationBytes(QByteArrayView bytes);

// Bytes cut at a fixed length: a trailing sequence that the cut left incomplete is dropped.
QByteArrayView withoutIncompleteTrailingSequence(QByteArrayView bytes);

// The lines of a transcript text: split at every line feed, carriage return, vertical tab and form feed.
// Those never stand inside a JSON record; the Unicode separators U+0085, U+2028 and U+2029 may stand raw
// inside a JSON string, so they do not split.
QList<QByteArrayView> splitTranscriptLines(QByteArrayView text);
// Where the line that starts at `from` ends: the first of those breaks at or after `from`, else the size.
qsizetype nextTranscriptLineBreak(QByteArrayView text, qsizetype from);

// The line as a JSON object, or nothing when it is not valid JSON or not an object. The transcript readers
// read their lines with TranscriptRecordParser instead, which reads them alike.
std::optional<QJsonObject> parseJsonObject(QByteArrayView line);

// A message's "content" when it is an array whose every element is an object (content blocks).
std::optional<QJsonArray> contentBlocks(const QJsonObject& message);

// The text without spaces and tabs at both ends (line breaks stay).
QString trimmedSpacesAndTabs(QStringView text);

// The last component of a path read as a file path: trailing slashes do not count, and "/" is its own.
QString lastPathComponent(const QString& path);

// User-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString& text);
QString leftGraphemes(const QString& text, qsizetype count);
// The text when it has at most `length` characters; otherwise its first `length` - 1 followed by "…".
QString cutWithEllipsis(const QString& text, qsizetype length);

// The longest transcript line read: a longer one (no record of the agent's comes near it) is skipped.
constexpr qsizetype kTranscriptLineLimit = 32 * 1024 * 1024;

// Reads a file line by line (split at line feeds, the line feed removed), holding one chunk of the file
// at a time, whatever the file's size; a line longer than a chunk is held whole, up to the line limit. A
// longer line is skipped without being held (the debug log says so, naming the file) and the next line
// follows. A read can be cancelled from another thread: it then ends at the next chunk.
class TranscriptLineReader
{
public:
    struct Options {
        const std::atomic_bool* cancel = nullptr;  // set: the read ends, as if the file ended there
        QString path;                              // for the debug log's line on a skipped line
        qsizetype lineLimit = kTranscriptLineLimit;
        bool startsInsideLongLine = false;         // the bytes up to the first line feed belong to a skipped line
    };

    explicit TranscriptLineReader(QIODevice& device);
    TranscriptLineReader(QIODevice& device, Options options);

    // The next line, or false at the end of the file, on a read error (see failed()) or once cancelled
    // (see cancelled()). The line lies in the reader's buffer until the next call, followed by at least
    // TranscriptRecordParser::kPadding readable bytes.
    bool next(QByteArrayView& line);
    // How many bytes may be read from `at`, a place in the line next() gave last.
    qsizetype readableFrom(const char* at) const { return m_buffer.constData() + m_buffer.size() - at; }
    bool failed() const { return m_failed; }
    bool cancelled() const { return m_cancelled; }
    // Whether the line next() gave last ended with a line feed: false for a last line that the file ends
    // inside of (one still being written, say).
    bool lineEnded() const { return m_lineEnded; }
    // Bytes read past for good since the reader began: through the line feed of the last line that ended
    // (given or skipped), and, while insideLongLine(), the skipped line's bytes read so far.
    qint64 consumed() const { return m_consumed; }
    // The file ended (or the read was cancelled) inside a line that is being skipped.
    bool insideLongLine() const { return m_skipping; }
    // Lines skipped for their length.
    int skippedLines() const { return m_skippedLines; }

private:
    bool fill();
    // The line in hand is too long: it is passed over up to its line feed, and the debug log says so.
    void startSkipping();

    QIODevice& m_device;
    Options m_options;
    QByteArray m_buffer;    // unread bytes in [m_start, m_end), then at least the padding
    qsizetype m_start = 0;
    qsizetype m_end = 0;
    qint64 m_consumed = 0;
    bool m_atEnd = false;
    bool m_failed = false;
    bool m_cancelled = false;
    bool m_lineEnded = false;
    bool m_skipping = false;
    int m_skippedLines = 0;
};
