#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

// Gathers the bytes of one hook request as they arrive and tells when the request is complete. The rules
// are pure functions of the bytes (`isRequestComplete`, `route`); the parser applies the first one
// incrementally, so that a large body read in many pieces is not scanned again from the start each time.
class HttpRequestParser
{
public:
    enum class Progress { incomplete, complete, tooLarge };

    // The request itself after completeness: where it goes, or why it is refused.
    struct Route {
        enum class Kind { badRequest, noBody, forbidden, hook, health, notFound };
        Kind kind;
        QByteArray body;  // for hook: every byte after the blank line
        QString refusal;  // for forbidden: what was wrong, fit for the debug log
    };

    // A parser that reports tooLarge once the header block (up to the blank line) exceeds
    // `maximumHeaderSize` bytes, or the body `maximumBodySize` bytes, or once its Content-Length
    // announces a longer body.
    HttpRequestParser(qsizetype maximumHeaderSize, qsizetype maximumBodySize);

    Progress append(QByteArrayView data);
    const QByteArray& buffer() const { return m_buffer; }

    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
    static bool isValidUtf8(QByteArrayView bytes);
    // Whether the buffer holds a whole request: valid UTF-8 with a blank line, and then either a GET, no
    // usable "Content-Length: " value, or at least that many body bytes. Bytes that are not UTF-8 (and not
    // merely a character cut at the end) also make it complete, as a request to refuse at once.
    static bool isRequestComplete(QByteArrayView buffer);
    // Where a complete (or final) request goes. `port` is the port the server listens on: the request's
    // Host must name a loopback host with it, and a request with an Origin header (a browser page) is
    // refused.
    static Route route(QByteArrayView buffer, quint16 port);

private:
    enum class Utf8 { valid, truncated, invalid };
    static Utf8 checkUtf8(QByteArrayView bytes, qsizetype* validEnd);
    // The body length the header block asks to wait for; none when the request is complete at once.
    static std::optional<qint64> awaitedBodyLength(QByteArrayView headerBlock);

    qsizetype m_maximumHeaderSize;
    qsizetype m_maximumBodySize;
    QByteArray m_buffer;
    qsizetype m_utf8CheckedEnd = 0;  // the prefix known to be valid UTF-8
    bool m_utf8Invalid = false;
    qsizetype m_blankLineSearchedEnd = 0;
    qsizetype m_headerEnd = -1;  // index of the first "\r\n\r\n"
    std::optional<qint64> m_awaitedBodyLength;
};
