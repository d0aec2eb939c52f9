#include "onboardingfixture.h"
#include "platform/privatexdisplay.h"
#include "popoverfixture.h"
#include "qmltest.h"
#include "screenreader.h"
#include "transcriptline.h"
#include "sessions/tovsession.h"
#include "views/chat/chatmessagelistmodel.h"
#include "views/chat/chatviewmodel.h"
#include "views/setup/onboardingviewmodel.h"

#include <QGuiApplication>
#include <QTemporaryDir>

// What a screen reader finds of the screens over AT-SPI, on a real X display: the windows are shown, and a
// separate reader process (pyatspi, as Orca reads) walks this application's tree on the accessibility bus.
class TestScreenReader : public QObject
{
    Q_OBJECT

public:
    explicit TestScreenReader(bool ready) : m_ready(ready) {}

private Q_SLOTS:
    void init();
    void chatPageReadsThePromptAndTheAnswer();
    void dependenciesPageReadsEachStatus();
    void rowWaitingForPermissionSaysSo();
    void sessionListReadsAsOnScreen();

private:
    const bool m_ready;
};

void TestScreenReader::init()
{
    if (!m_ready)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
}

// The transcript's last prompt and the agent's answer are each one item a reader reads, prompt first, the
// answer's markdown left out.
void TestScreenReader::chatPageReadsThePromptAndTheAnswer()
{
    QTemporaryDir folder;
    const QString transcript = folder.filePath(QStringLiteral("transcript.jsonl"));
    QFile file(transcript);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(transcriptLine("user", "u1", "Add a health check endpoint"));
    file.write(transcriptLine("assistant", "a1", "The endpoint is at `/healthz` and answers **200** with the build number."));
    file.close();
    TovSession session(TovSessionRecord{.id = QStringLiteral("reader-chat"),
                                        .state = SessionState::ready,
                                        .lastUpdated = QDateTime::currentDateTimeUtc(),
                                        .startedAt = QDateTime::currentDateTimeUtc(),
                                        .isAlive = true,
                                        .projectName = QStringLiteral("webapp"),
                                        .cwd = QStringLiteral("/home/dev/webapp"),
                                        .transcriptPath = transcript});
    ChatViewModel chat(nullptr);
    chat.setSession(&session);
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("ChatView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(&chat)}},
                     QSize(380, 440)));
    QTRY_COMPARE(chat.messages()->count(), 2);
    QVERIFY(qml.settle());

    const QList<ReadNode> nodes = readAccessibleTree();
    QVERIFY(!nodes.isEmpty());
    const int prompt = indexOfNode(nodes, QStringLiteral("Add a health check endpoint"));
    const int answer = indexOfNode(nodes, QStringLiteral("answers 200 with the build number"));
    QVERIFY2(prompt >= 0, qPrintable(dumpNodes(nodes)));
    QVERIFY2(answer > prompt, qPrintable(dumpNodes(nodes)));
    // One item each: nothing under it, and no second item says the message again.
    QVERIFY2(indexOfNode(nodes, QStringLiteral("Add a health check endpoint"), prompt + 1) < 0, qPrintable(dumpNodes(nodes)));
    QVERIFY2(indexOfNode(nodes, QStringLiteral("answers 200 with the build number"), answer + 1) < 0, qPrintable(dumpNodes(nodes)));
    QVERIFY2(indexOfNode(nodes, QStringLiteral("webapp")) >= 0 && indexOfNode(nodes, QStringLiteral("webapp")) < prompt,
             qPrintable(dumpNodes(nodes)));
    QVERIFY2(nodes[answer].name.endsWith(QStringLiteral("The endpoint is at /healthz and answers 200 with the build number.")),
             qPrintable(dumpNodes(nodes)));
}

// Each dependency's title is followed by its status: the path found, or "Not found" with its hint.
void TestScreenReader::dependenciesPageReadsEachStatus()
{
    OnboardingFixture fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.have(QStringLiteral("claude")));
    OnboardingViewModel model(fixture.settings(), fixture.player, fixture.environment());
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("OnboardingView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(&model)}},
                     QSize(520, 480)));
    model.advance();
    model.advance();
    const auto shown = [&qml](const QString& within, const QString& name) {
        QQuickItem* row = qml.item(within);
        QQuickItem* item = row ? row->findChild<QQuickItem*>(name) : nullptr;
        return item && item->isVisible();
    };
    QTRY_VERIFY(shown(QStringLiteral("onboardingPythonRow"), QStringLiteral("dependencyHint")));
    QTRY_VERIFY(shown(QStringLiteral("onboardingClaudeRow"), QStringLiteral("dependencyPath")));
    QVERIFY(qml.settle());

    const QList<ReadNode> nodes = readAccessibleTree();
    QVERIFY(!nodes.isEmpty());
    const int heading = indexOfNode(nodes, QStringLiteral("Python 3 Not Found"));
    const int claude = indexOfNode(nodes, QStringLiteral("Claude Code CLI"));
    const int claudePath = indexOfNode(nodes, fixture.path(QStringLiteral("$R/bin/claude")), claude);
    const int python = indexOfNode(nodes, QStringLiteral("Python 3"), claudePath);
    const int notFound = indexOfNode(nodes, QStringLiteral("Not found"), python);
    QVERIFY2(heading >= 0 && claude > heading, qPrintable(dumpNodes(nodes)));
    QVERIFY2(claudePath > claude && python > claudePath, qPrintable(dumpNodes(nodes)));
    QVERIFY2(notFound > python, qPrintable(dumpNodes(nodes)));
    QVERIFY2(indexOfNode(nodes, QStringLiteral("Not found")) == notFound, qPrintable(dumpNodes(nodes)));   // Claude Code was found
    // The step dots, drawn only as colour, in words.
    QVERIFY2(indexOfNode(nodes, QStringLiteral("Step 3 of 7")) > notFound, qPrintable(dumpNodes(nodes)));
}

// A row waiting for permission is named by its project, its state and the tool it waits to run.
void TestScreenReader::rowWaitingForPermissionSaysSo()
{
    PopoverFixture fixture;
    QVERIFY(fixture.send(QStringLiteral(R"({"session_id":"reader-row","cwd":"/home/dev/webapp",)"
                                        R"("hook_event_name":"PermissionRequest","tool_name":"Bash",)"
                                        R"("tool_input":{"command":"npm test"}})")));
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("MenuBarView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(fixture.view.get())}},
                     QSize(380, 440)));
    QTRY_COMPARE(qml.items(QStringLiteral("sessionRow")).size(), 1);
    QVERIFY(qml.settle());

    const QList<ReadNode> nodes = readAccessibleTree();
    QVERIFY(!nodes.isEmpty());
    // The section's heading first, then its row.
    const int heading = indexOfNode(nodes, QStringLiteral("Needs Attention"));
    QVERIFY2(heading >= 0, qPrintable(dumpNodes(nodes)));
    const int row = indexOfNode(nodes, QStringLiteral("webapp,"), heading);
    QVERIFY2(row >= 0, qPrintable(dumpNodes(nodes)));
    QCOMPARE(nodes[row].role, QStringLiteral("list item"));
    const QString name = nodes[row].name;
    QVERIFY2(name.contains(QStringLiteral("permission"), Qt::CaseInsensitive), qPrintable(dumpNodes(nodes)));
    QVERIFY2(name.contains(QStringLiteral("Bash")), qPrintable(dumpNodes(nodes)));
}

// The sessions window with sessions in every section reads as it stands: each section's heading, then its
// rows in a list; a row says its state and its text without markdown, the header's decorations are not
// read, and Allow says what it allows and for whom.
void TestScreenReader::sessionListReadsAsOnScreen()
{
    PopoverFixture fixture;
    QVERIFY(fixture.send(QStringLiteral(R"({"session_id":"reader-api","cwd":"/home/dev/api","hook_event_name":"Stop",)"
                                        R"("last_assistant_message":"Done: **hello.py** prints the greeting; run `hello.py`"})")));
    QVERIFY(fixture.send(QStringLiteral(R"({"session_id":"reader-tov","cwd":"/home/dev/tov",)"
                                        R"("hook_event_name":"UserPromptSubmit","prompt":"Batch the saves"})")));
    QVERIFY(fixture.send(QStringLiteral(R"({"session_id":"reader-notes","cwd":"/home/dev/notes",)"
                                        R"("hook_event_name":"UserPromptSubmit","prompt":"Sort by date"})")));
    QVERIFY(fixture.send(QStringLiteral(R"({"session_id":"reader-web","cwd":"/home/dev/webapp",)"
                                        R"("hook_event_name":"PermissionRequest","tool_name":"Bash",)"
                                        R"("tool_input":{"command":"npm test"},"tool_detail":"npm test"})")));
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("MenuBarView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(fixture.view.get())}},
                     QSize(380, 520)));
    // The finished session's attention hold runs out, and it joins the Ready section.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.view->readyCount(), 1, 10'000);
    QTRY_COMPARE(qml.items(QStringLiteral("sessionRow")).size(), 4);
    QVERIFY(qml.settle());

    const QList<ReadNode> nodes = readAccessibleTree();
    QVERIFY(!nodes.isEmpty());
    const int list = indexOfNode(nodes, QStringLiteral("Sessions"));
    QVERIFY2(list >= 0 && nodes[list].role == QLatin1String("list"), qPrintable(dumpNodes(nodes)));
    // In screen order: heading, its rows, the next heading.
    const QStringList order = {QStringLiteral("Needs Attention"), QStringLiteral("webapp, needs permission: Bash npm test"),
                               QStringLiteral("Ready"), QStringLiteral("api, ready, Done: hello.py prints the greeting; run hello.py"),
                               QStringLiteral("Working, 2 sessions")};
    int at = list;
    for (const QString& name : order) {
        const int next = indexOfNode(nodes, name, at + 1);
        QVERIFY2(next > at, qPrintable(name + u'\n' + dumpNodes(nodes)));
        at = next;
    }
    for (const QString& heading : {QStringLiteral("Needs Attention"), QStringLiteral("Ready"), QStringLiteral("Working, 2 sessions")}) {
        const ReadNode& node = nodes[indexOfNode(nodes, heading, list)];
        QVERIFY2(node.role == QLatin1String("heading") && node.depth == nodes[list].depth + 1, qPrintable(dumpNodes(nodes)));
    }
    int rows = 0;
    for (int index = list + 1; index < nodes.size() && nodes[index].depth > nodes[list].depth; ++index) {
        if (nodes[index].role == QLatin1String("list item")) {
            ++rows;
            QCOMPARE(nodes[index].depth, nodes[list].depth + 1);
        }
    }
    QCOMPARE(rows, 4);
    for (const ReadNode& node : nodes) {
        QVERIFY2(!node.name.contains(QStringLiteral("**")) && !node.name.contains(u'`'), qPrintable(dumpNodes(nodes)));
        QVERIFY2(node.name != QStringLiteral("\u00b7") && node.name != QStringLiteral("2"), qPrintable(dumpNodes(nodes)));
    }
    const int allow = indexOfNode(nodes, QStringLiteral("Allow"), indexOfNode(nodes, QStringLiteral("webapp,")));
    QVERIFY2(allow >= 0 && nodes[allow].role == QLatin1String("push button"), qPrintable(dumpNodes(nodes)));
    QCOMPARE(nodes[allow].description, QStringLiteral("Allow Bash npm test for webapp"));
    QCOMPARE(nodes[indexOfNode(nodes, QStringLiteral("Deny"), list)].description, QStringLiteral("Deny Bash npm test for webapp"));
}

int main(int argc, char** argv)
{
    const bool services = !qEnvironmentVariableIsEmpty("TOV_TEST_SERVICES");
    const std::unique_ptr<PrivateXDisplay> x = services ? PrivateXDisplay::startForTest({.windowManager = false}) : nullptr;
    std::unique_ptr<AccessibilityBus> bus = x ? AccessibilityBus::start() : nullptr;
    // Qt answers screen readers only once the desktop says one runs; here the reader is this test's.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QGuiApplication app(argc, argv);
    TestScreenReader test(x && bus);
    const int failures = QTest::qExec(&test, argc, argv);
    return failures;
}

#include "tst_screenreader.moc"
