/*
 * Qt Test cases pin down HttpRequestParser's rules by example. The static isRequestComplete
 * decides when raw bytes form a whole request, and the completeness slot also feeds each row one
 * byte at a time to an instance's append, checking that it reports complete on exactly the same
 * prefixes. isValidUtf8 is checked on its own. route sorts a whole request for port 4000 into a
 * kind, a body and a refusal text. The tooLarge rows drive a parser with a 35-byte header limit
 * and a 64-byte body limit through append, piece by piece.
 */
#include "hooks/httprequestparser.h"

#include <QTest>

using Kind = HttpRequestParser::Route::Kind;

// Each private slot ending in _data fills a table of named rows; QTest runs the matching slot once
// per row, and QFETCH reads the columns by the names and types given to addColumn.
class TestHttpRequestParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void completeness_data();
    void completeness();
    void utf8_data();
    void utf8();
    void route_data();
    void route();
    void tooLarge_data();
    void tooLarge();
};

void TestHttpRequestParser::completeness_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("complete");

    QTest::newRow("no blank line") << QByteArray("POST /hook HTTP/1.1\r\nHost: h\r\n") << false;
    QTest::newRow("bare LFs are no blank line") << QByteArray("POST /hook HTTP/1.1\n\n{}") << false;
    // A GET is complete as soon as its header block ends; the next row shows the method is matched
    // case-sensitively, so "get" waits for the 5 announced body bytes.
    QTest::newRow("GET at its blank line, whatever Content-Length says")
        << QByteArray("GET /health HTTP/1.1\r\nContent-Length: 50\r\n\r\n") << true;
    QTest::newRow("lower-case get is not a GET") << QByteArray("get /x HTTP/1.1\r\nContent-Length: 5\r\n\r\n") << false;
    QTest::newRow("no Content-Length") << QByteArray("POST /hook HTTP/1.1\r\n\r\n") << true;
    QTest::newRow("body short") << QByteArray("POST /hook HTTP/1.1\r\nContent-Length: 3\r\n\r\n{}") << false;
    QTest::newRow("body whole") << QByteArray("POST /hook HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}") << true;
    QTest::newRow("body longer") << QByteArray("POST /hook HTTP/1.1\r\nContent-Length: 1\r\n\r\n{}") << true;
    // "\xc3\xa9" is one character but two bytes, and 2 < 3 keeps the request incomplete.
    QTest::newRow("counts bytes, not characters")
        << QByteArray("POST /hook HTTP/1.1\r\nContent-Length: 3\r\n\r\n\xc3\xa9") << false;
    // The lower-case name is still read as a length: 2 body bytes fall short of the announced 4.
    QTest::newRow("lower case name") << QByteArray("POST / HTTP/1.1\r\ncontent-length: 4\r\n\r\n{}") << false;
    // Without the space after the colon the line is not taken as a length, so the request ends at
    // its blank line.
    QTest::newRow("name without its space") << QByteArray("POST / HTTP/1.1\r\nContent-Length:4\r\n\r\n{}") << true;
    // A trailing space, non-digits, an empty value, a minus sign or an overflowing value each
    // leave no usable length, and such requests are complete at their blank line.
    QTest::newRow("value with a trailing space") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 4 \r\n\r\n") << true;
    QTest::newRow("value not a number") << QByteArray("POST / HTTP/1.1\r\nContent-Length: four\r\n\r\n") << true;
    QTest::newRow("empty value") << QByteArray("POST / HTTP/1.1\r\nContent-Length: \r\n\r\n") << true;
    // A leading plus is accepted: 2 is announced and only "{" has arrived.
    QTest::newRow("signed value") << QByteArray("POST / HTTP/1.1\r\nContent-Length: +2\r\n\r\n{") << false;
    QTest::newRow("negative value") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -2\r\n\r\n") << true;
    QTest::newRow("value beyond 64 bits") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n")
                                          << true;
    // 2^63-1 fits a signed 64-bit length, so the parser waits for that body; one more overflows
    // and counts as no length.
    QTest::newRow("largest 64-bit value") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\n")
                                          << false;
    QTest::newRow("header last, value to the end of the block")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{") << false;
    // The first "Content-Length:" found, even inside "X-Content-Length", gives 9, so one body byte
    // stays short.
    QTest::newRow("first match wins") << QByteArray("POST / HTTP/1.1\r\nX-Content-Length: 9\r\nContent-Length: 1\r\n\r\n{")
                                      << false;
    // Only the header block is searched, so with no length announced the request ends at its blank
    // line.
    QTest::newRow("a Content-Length in the body is not a header")
        << QByteArray("POST / HTTP/1.1\r\n\r\nContent-Length: 99") << true;
    // Complete as a request to refuse: no byte that follows can make it valid.
    QTest::newRow("not UTF-8") << QByteArray("POST / HTTP/1.1\r\n\r\n\xff") << true;
    // Invalid UTF-8 makes a request complete even before its blank line or its announced body.
    QTest::newRow("not UTF-8 before the blank line") << QByteArray("POST /\xff HTTP/1.1\r\n") << true;
    QTest::newRow("not UTF-8 before more is announced")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 99\r\n\r\n{\xc0\xaf") << true;
    // A lead byte at the very end may still be finished by the next byte, so this stays
    // incomplete, unlike the "truncated" row that isValidUtf8 rejects.
    QTest::newRow("character cut at the end") << QByteArray("POST / HTTP/1.1\r\n\r\n\xc3") << false;
}

// The incremental parser agrees with the pure rule on every prefix, fed one byte at a time.
void TestHttpRequestParser::completeness()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, complete);
    QCOMPARE(HttpRequestParser::isRequestComplete(request), complete);

    // Limits of 16 KiB of headers and 1 MiB of body are far above every row, so no prefix can
    // reach tooLarge and only complete versus not is compared.
    HttpRequestParser parser(1 << 14, 1 << 20);
    for (qsizetype i = 0; i < request.size(); ++i) {
        // One byte per call checks that the state carried between append calls gives the same
        // answer as rereading the whole prefix.
        const auto progress = parser.append(QByteArrayView(request).sliced(i, 1));
        QCOMPARE(progress == HttpRequestParser::Progress::complete,
                 HttpRequestParser::isRequestComplete(QByteArrayView(request).first(i + 1)));
    }
}

void TestHttpRequestParser::utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    // The explicit length 3 keeps the NUL and the "b" in the array, since the one-argument
    // constructor would stop at the NUL.
    QTest::newRow("ASCII and NUL") << QByteArray("a\0b", 3) << true;
    QTest::newRow("two, three and four bytes") << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") << true;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are rejected, while U+10FFFF
    // itself passes.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("truncated") << QByteArray("\xf0\x9f\x98") << false;
    QTest::newRow("0xFF") << QByteArray("\xff") << false;
}

void TestHttpRequestParser::utf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(HttpRequestParser::isValidUtf8(bytes), valid);
}

void TestHttpRequestParser::route_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("body");

    // Every row is routed with port 4000, so this Host line is an accepted one.
    const QByteArray host = "Host: 127.0.0.1:4000\r\n";
    // The body is everything after the blank line: two bytes despite an announced length of 1.
    QTest::newRow("hook, body whatever Content-Length said")
        << "POST /hook HTTP/1.1\r\n" + host + "Content-Length: 1\r\n\r\n{}" << int(Kind::hook) << QByteArray("{}");
    // The hook is found as a substring of the request line, so "XPOST /hooks" matches, but the
    // match is case-sensitive.
    QTest::newRow("hook anywhere in the request line") << "XPOST /hooks HTTP/1.1\r\n" + host + "\r\n" << int(Kind::hook)
                                                       << QByteArray();
    QTest::newRow("hook is case-sensitive") << "post /hook HTTP/1.1\r\n" + host + "\r\n" << int(Kind::notFound)
                                            << QByteArray();
    QTest::newRow("health") << "GET /health HTTP/1.1\r\n" + host + "\r\n" << int(Kind::health) << QByteArray();
    // Without the blank line there is nothing to route yet, giving noBody even for a hook.
    QTest::newRow("no blank line") << "POST /hook HTTP/1.1\r\n" + host << int(Kind::noBody) << QByteArray();
    QTest::newRow("not UTF-8") << QByteArray("\xff\r\n\r\n") << int(Kind::badRequest) << QByteArray();
    // An Origin header in any letter case is refused, as is a repeated Host.
    QTest::newRow("Origin, any case") << "GET /health HTTP/1.1\r\n" + host + "oRIGIN: null\r\n\r\n"
                                      << int(Kind::forbidden) << QByteArray();
    QTest::newRow("two Hosts") << "GET /health HTTP/1.1\r\n" + host + host + "\r\n" << int(Kind::forbidden)
                               << QByteArray();
    // The Host value must be a whole host name followed by exactly ":4000"; a missing port, port
    // 14000 or extra characters before the host are refused, while surrounding spaces are trimmed.
    QTest::newRow("Host without port") << QByteArray("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                                       << int(Kind::forbidden) << QByteArray();
    QTest::newRow("Host with a longer port") << QByteArray("GET /health HTTP/1.1\r\nHost: 127.0.0.1:14000\r\n\r\n")
                                             << int(Kind::forbidden) << QByteArray();
    QTest::newRow("Host suffix trick") << QByteArray("GET /health HTTP/1.1\r\nHost: evil127.0.0.1:4000\r\n\r\n")
                                       << int(Kind::forbidden) << QByteArray();
    QTest::newRow("Host with spaces around") << QByteArray("GET /health HTTP/1.1\r\nHost:  localhost:4000 \r\n\r\n")
                                             << int(Kind::health) << QByteArray();
}

void TestHttpRequestParser::route()
{
    QFETCH(QByteArray, request);
    QFETCH(int, kind);
    QFETCH(QByteArray, body);
    const auto route = HttpRequestParser::route(request, 4000);
    QCOMPARE(int(route.kind), kind);
    QCOMPARE(route.body, body);
    // A refusal text is set for forbidden routes and left empty for every other kind.
    QCOMPARE(route.refusal.isEmpty(), route.kind != Kind::forbidden);
}

void TestHttpRequestParser::tooLarge_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    // The first row's block is 17 bytes of request line plus 18 of "Content-Length: 64"; the
    // closing "\r\n\r\n" is not counted.
    QTest::addColumn<int>("progress");

    // The limits below: a header block of 35 bytes (the first row's) and a body of 64.
    QTest::newRow("header block and body of exactly the limits")
        << QList<QByteArray>{"POST / HTTP/1.1\r\nContent-Length: 64\r\n\r\n", QByteArray(64, 'x')}
        << int(HttpRequestParser::Progress::complete);
    // With no length announced, 65 body bytes still pass the 64-byte limit.
    QTest::newRow("body one byte over") << QList<QByteArray>{"POST / HTTP/1.1\r\n\r\n", QByteArray(65, 'x')}
                                        << int(HttpRequestParser::Progress::tooLarge);
    // The extra 0 makes the block 36 bytes, one past the limit, though it still announces 64.
    QTest::newRow("header block one byte over")
        << QList<QByteArray>{"POST / HTTP/1.1\r\nContent-Length: 064\r\n\r\n", QByteArray(64, 'x')}
        << int(HttpRequestParser::Progress::tooLarge);
    // An announced length above 64 is refused as soon as the header block ends, before any body
    // arrives.
    QTest::newRow("announced over, nothing sent yet")
        << QList<QByteArray>{"POST / HTTP/1.1\r\nContent-Length: 65\r\n\r\n"} << int(HttpRequestParser::Progress::tooLarge);
    // 39 bytes with no blank line: a block of at most 35 bytes plus its 4-byte terminator would
    // already have ended.
    QTest::newRow("never-ending header block") << QList<QByteArray>{QByteArray(30, 'h'), QByteArray(9, 'h')}
                                               << int(HttpRequestParser::Progress::tooLarge);
    // 38 bytes so far; a final "\n" would end a 35-byte block at byte 39, so the parser must keep
    // waiting.
    QTest::newRow("header block that may still end at the limit")
        << QList<QByteArray>{QByteArray(35, 'h'), QByteArray("\r\n\r")} << int(HttpRequestParser::Progress::incomplete);
}

void TestHttpRequestParser::tooLarge()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, progress);
    HttpRequestParser parser(35, 64);
    HttpRequestParser::Progress last = HttpRequestParser::Progress::incomplete;
    // Only the progress after the last piece is compared; earlier results are not checked.
    for (const QByteArray& piece : pieces)
        last = parser.append(piece);
    QCOMPARE(int(last), progress);
}

// QTEST_APPLESS_MAIN builds main without an application object, and the .moc include supplies the
// meta-object code for the Q_OBJECT class declared in this .cpp.
QTEST_APPLESS_MAIN(TestHttpRequestParser)
#include "tst_httprequestparser.moc"
