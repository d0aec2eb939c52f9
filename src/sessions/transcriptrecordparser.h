#pragma once

#include "sessions/transcriptrecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// Reads transcript lines with simdjson's On-Demand API, taking the keys a TranscriptRecord holds without
// copying anything else. A line is read as QJsonDocument reads it: a key given twice counts with its last
// value, and the lines QJsonDocument refuses, or reads otherwise than the JSON standard (an escaped lone
// surrogate, "1.", a byte order mark, unescaped control characters), give the same result here. Keeps its
// buffers from one line to the next; one parser per thread.
class TranscriptRecordParser
{
public:
    // Bytes that must be readable after a line for the parser to read it where it lies; a line without
    // them is copied first.
    static constexpr qsizetype kPadding = 64;

    TranscriptRecordParser();
    ~TranscriptRecordParser();
    TranscriptRecordParser(const TranscriptRecordParser&) = delete;
    TranscriptRecordParser& operator=(const TranscriptRecordParser&) = delete;

    // Whether the bytes are valid UTF-8 (as QByteArrayView::isValidUtf8, at several times its speed).
    static bool isValidUtf8(QByteArrayView bytes);

    // The line's record, or null when the line is not one JSON object. The record and its texts stay
    // valid until the next call. `readable` is how many bytes may be read from line.data() on.
    const TranscriptRecord* parse(QByteArrayView line, qsizetype readable = 0);

private:
    struct Walk;
    bool walk(const char* data, qsizetype size, qsizetype readable, bool checkEverything);

    struct Simdjson;
    std::unique_ptr<Simdjson> m_simdjson;
    TranscriptRecord m_record;
    QByteArray m_copy;
};
