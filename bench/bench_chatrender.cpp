// Figures for drawing chat messages: reading a 1 MB message into the rich text its bubble shows, and
// texts built to make a backtracking matcher of the inline pattern slow (20,000 asterisks; emphasis that
// never closes), with the pattern itself, run by the regular-expression engine, on the same texts as the
// reference; the address finder on texts built to make it read the same characters again and again; and
// a chat page of 500 messages from its build to its first frame, and one refresh that adds a message to
// it, with pages of 50 and 0 messages and a refresh that changes nothing as the references.
#include "views/chat/chatmessagelistmodel.h"
#include "views/chat/linkdetector.h"
#include "views/chat/markdowntext.h"
#include "views/chat/styledtext.h"
#include "views/common/qmlsetup.h"
#include "windowedcomponent.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>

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

const QRegularExpression& inlinePattern()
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
        QRegularExpressionMatchIterator it = inlinePattern().globalMatch(text);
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

// A session's transcript as the chat page shows it: turns of a prompt, a reply with markdown, two tool uses
// and a closing reply; every tenth reply long enough to be collapsed.
QList<TranscriptMessage> transcript(int count)
{
    QList<TranscriptMessage> messages;
    for (int i = 0; messages.size() < count; ++i) {
        const QString n = QString::number(i);
        auto add = [&](TranscriptMessage::Role role, const QString& suffix, const QString& text,
                       std::optional<QString> tool = std::nullopt, std::optional<QString> summary = std::nullopt) {
            if (messages.size() < count)
                messages.append({n + suffix, role, text, std::nullopt, tool, summary});
        };
        add(TranscriptMessage::Role::user, "-u", "Fix the `login` flow, attempt " + n + ": it crashes when the token expires.");
        QString reply = QStringLiteral("The **token refresh** races the request in `AuthClient::send`; see "
                                       "https://example.com/issues/%1 for the *trace*.").arg(n);
        if (i % 10 == 0)
            reply += QStringLiteral("\n```cpp\n") + QStringLiteral("    refresh();\n").repeated(30) + QStringLiteral("```");
        add(TranscriptMessage::Role::assistant, "-a", reply);
        add(TranscriptMessage::Role::toolUse, "-r", {}, QStringLiteral("Read"), QStringLiteral("auth/authclient.cpp"));
        add(TranscriptMessage::Role::toolUse, "-b", {}, QStringLiteral("Bash"), QStringLiteral("Run the auth tests"));
        add(TranscriptMessage::Role::assistant, "-d", QStringLiteral("Done: the tests pass."));
    }
    return messages;
}

const QByteArray chatPage = R"(
import QtQuick
import Tov

ListView {
    id: list
    required property ChatMessageListModel messages
    model: messages
    spacing: 6
    delegate: ChatMessageDelegate { width: ListView.view.width; messages: list.messages }
    Component.onCompleted: positionViewAtEnd()
    onCountChanged: positionViewAtEnd()
}
)";

// Runs the event loop until the window has drawn a frame.
void waitForFrame(QQuickWindow& window)
{
    QEventLoop loop;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, [&loop] {
        qWarning("no frame within 10 s");
        loop.quit();
    });
    loop.exec();
}

// The chat page's list in a popover-sized window.
struct Page {
    QQmlEngine& engine;
    ChatMessageListModel messages;
    QQuickWindow window;
    std::unique_ptr<QObject> root;

    explicit Page(QQmlEngine& engine) : engine(engine) { window.resize(380, 440); }

    void show(const QList<TranscriptMessage>& list)
    {
        messages.setMessages(list);
        QQmlComponent component(&engine);
        component.setData(chatPage, QUrl(QStringLiteral("qrc:/Tov/ChatBenchPage.qml")));
        root = showInWindow(component, {{"messages", QVariant::fromValue(&messages)}}, window);
        waitForFrame(window);
    }
};

QQmlEngine& engine()
{
    static QQmlEngine engine;
    static const bool prepared = (prepareQmlEngine(engine), true);
    Q_UNUSED(prepared);
    return engine;
}

void BM_PageToFirstFrame(benchmark::State& state)
{
    const QList<TranscriptMessage> list = transcript(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Page page(engine());
        page.show(list);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_PageToFirstFrame)->Arg(0)->Arg(50)->Arg(500)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// One refresh of a shown page of 500 messages that adds one message (1), or that changes nothing (0), to
// the frame that shows it.
void BM_RefreshToFrame(benchmark::State& state)
{
    QList<TranscriptMessage> list = transcript(500);
    Page page(engine());
    page.show(list);
    int added = 0;
    for (auto _ : state) {
        if (state.range(0))
            list.append({QStringLiteral("added-%1").arg(++added), TranscriptMessage::Role::assistant,
                         QStringLiteral("One more **reply**."), std::nullopt, std::nullopt, std::nullopt});
        QElapsedTimer timer;
        timer.start();
        page.messages.setMessages(list);
        page.window.update();
        waitForFrame(page.window);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RefreshToFrame)->Arg(0)->Arg(1)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
