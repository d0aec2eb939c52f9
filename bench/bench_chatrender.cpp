// Figures for drawing chat messages: reading a 1 MB message into the rich text its bubble shows, and
// texts built to make a backtracking matcher of the inline pattern slow (20,000 asterisks; emphasis that
// never closes). The pattern itself, run by the regular-expression engine, is measured beside the parser
// on the same texts as the reference.
#include "views/chat/linkdetector.h"
#include "views/chat/markdowntext.h"
#include "views/chat/styledtext.h"

#include <QRegularExpression>

#include <benchmark/benchmark.h>

namespace {

// About `bytes` characters of an agent's reply: prose with bold, italic, code spans and addresses, and
// fenced code blocks.
QString largeReply(qsizetype bytes)
{
    const QString paragraph = QStringLiteral(
        "The **login flow** now refreshes the token in `AuthClient::refresh` before it expires; see "
        "https://example.com/docs/auth?section=refresh for the *why*, or write to ops@example.com.\n"
        "- step one: run `make test`\n- step two: ***ship it***\n\n");
    const QString block = QStringLiteral("```cpp\nint main() {\n    return run(argc, argv); // *not* emphasis\n}\n```\n");
    QString text;
    text.reserve(bytes + paragraph.size() + block.size());
    for (int i = 0; text.size() < bytes; ++i)
        text += i % 4 == 3 ? block : paragraph;
    return text;
}

// The texts that make a backtracking matcher slow, by kind and length.
QString hostileText(int kind, qsizetype length)
{
    switch (kind) {
    case 0:
        return QString(length, u'*');
    case 1: // Openings whose closing asterisk always follows a space: each start scans to the end.
        return QStringLiteral("*a ").repeated(length / 3);
    default: // Bold openings whose closing pair always follows a space.
        return QStringLiteral("**a ").repeated(length / 4);
    }
}

const char* const hostileNames[] = {"asterisks", "unclosed emphasis", "unclosed bold"};

const QRegularExpression& partPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "(`[^`]+`|\\*{3}(?!\\s)(.+?)(?<!\\s)\\*{3}|\\*{2}(?!\\s)(.+?)(?<!\\s)\\*{2}|\\*(?!\\s)(.+?)(?<!\\s)\\*)"));
    return pattern;
}

void BM_RenderLargeMessage(benchmark::State& state)
{
    const QString text = largeReply(state.range(0));
    const StyledText::Style style = StyledText::forBubble(false, Qt::black, Qt::blue, QStringLiteral("monospace"));
    for (auto _ : state) {
        QVariantList segments = StyledText::segmentsForView(text, style);
        benchmark::DoNotOptimize(segments);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_RenderLargeMessage)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_ParseHostile(benchmark::State& state)
{
    const QString text = hostileText(int(state.range(0)), state.range(1));
    state.SetLabel(hostileNames[state.range(0)]);
    for (auto _ : state) {
        auto parts = MarkdownText::parseInline(text);
        benchmark::DoNotOptimize(parts);
    }
}
BENCHMARK(BM_ParseHostile)
    ->ArgsProduct({{0, 1, 2}, {2000, 20000, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

// The reference: the same texts through the regular-expression engine, only up to 20,000 characters.
void BM_PatternHostile(benchmark::State& state)
{
    const QString text = hostileText(int(state.range(0)), state.range(1));
    state.SetLabel(hostileNames[state.range(0)]);
    for (auto _ : state) {
        int matches = 0;
        QRegularExpressionMatchIterator it = partPattern().globalMatch(text);
        while (it.hasNext()) {
            it.next();
            ++matches;
        }
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_PatternHostile)->ArgsProduct({{0, 1, 2}, {2000, 20000}})->Unit(benchmark::kMillisecond);

// Texts that make a careless address finder read the same characters again and again: address starts
// whose host is cut short, at signs without a domain, "www." without a second label, long addresses.
void BM_DetectLinksHostile(benchmark::State& state)
{
    static const QString units[] = {QStringLiteral("(http://a["), QStringLiteral("a.b@"), QStringLiteral("www.\u0301"),
                                    QStringLiteral("https://example.com/")};
    static const char* const names[] = {"cut hosts", "at signs", "www after marks", "one long address"};
    const QString text = units[state.range(0)].repeated(int(state.range(1) / units[state.range(0)].size()));
    state.SetLabel(names[state.range(0)]);
    for (auto _ : state) {
        auto links = LinkDetector::find(text);
        benchmark::DoNotOptimize(links);
    }
}
BENCHMARK(BM_DetectLinksHostile)->ArgsProduct({{0, 1, 2, 3}, {20000, 1 << 20}})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
