// Feeds the request parser arbitrary bytes in arbitrary pieces and checks that the incremental parser and
// the pure rules agree on every prefix, and that routing holds its promises.
#include "hooks/httprequestparser.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr qsizetype kMaximumHeaderSize = 1024;
constexpr qsizetype kMaximumBodySize = 3072;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // The first two bytes pick the server's port, the third how the rest is cut into pieces.
    const quint16 port = quint16(data[0] << 8 | data[1]);
    const unsigned pieceSeed = data[2];
    const QByteArrayView request(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));

    HttpRequestParser parser(kMaximumHeaderSize, kMaximumBodySize);
    qsizetype fed = 0;
    unsigned step = pieceSeed;
    while (fed < request.size()) {
        step = step * 1103515245u + 12345u;
        const qsizetype piece = qMin<qsizetype>(request.size() - fed, 1 + qsizetype((step >> 16) % 97));
        const auto progress = parser.append(request.sliced(fed, piece));
        fed += piece;
        const QByteArrayView prefix = request.first(fed);
        require(parser.buffer() == prefix);
        if (progress == HttpRequestParser::Progress::tooLarge)
            break;
        require((progress == HttpRequestParser::Progress::complete) == HttpRequestParser::isRequestComplete(prefix));
    }

    const auto route = HttpRequestParser::route(request, port);
    using Kind = HttpRequestParser::Route::Kind;
    require((route.kind == Kind::badRequest) == !HttpRequestParser::isValidUtf8(request));
    require(route.kind != Kind::noBody || !request.contains("\r\n\r\n"));
    require((route.kind == Kind::forbidden) == !route.refusal.isEmpty());
    if (route.kind == Kind::hook)
        require(route.body == request.sliced(request.indexOf("\r\n\r\n") + 4));
    else
        require(route.body.isEmpty());
    if (route.kind == Kind::hook || route.kind == Kind::health || route.kind == Kind::notFound)
        require(!request.first(request.indexOf("\r\n\r\n")).toByteArray().toLower().contains("\r\norigin:"));
    return 0;
}
