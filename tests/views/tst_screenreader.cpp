#include "onboardingfixture.h"
#include "platform/privatexdisplay.h"
#include "popoverfixture.h"
#include "qmltest.h"
#include "transcriptline.h"
#include "sessions/tovsession.h"
#include "views/chat/chatmessagelistmodel.h"
#include "views/chat/chatviewmodel.h"
#include "views/setup/onboardingviewmodel.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// The accessibility bus of the test's session bus: the AT-SPI bus launcher, started by PID before the
// application (which then finds the bus and registers itself on it) and stopped by PID after it. The
// launcher runs the bus's own daemon and registry and takes them down with it.
class AccessibilityBus
{
public:
    static std::unique_ptr<AccessibilityBus> start()
    {
        char launcher[] = "/usr/libexec/at-spi-bus-launcher";
        char immediately[] = "--launch-immediately";
        char* arguments[] = {launcher, immediately, nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, launcher, nullptr, nullptr, arguments, environ) != 0)
            return nullptr;
        auto bus = std::unique_ptr<AccessibilityBus>(new AccessibilityBus(pid));
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (std::system("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                            "org.a11y.Bus.GetAddress >/dev/null 2>&1")
                == 0)
                return bus;
            usleep(100'000);
        }
        qWarning("AccessibilityBus: the launcher never took org.a11y.Bus");
        return nullptr;
    }

    ~AccessibilityBus()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }

private:
    explicit AccessibilityBus(pid_t pid) : m_pid(pid) {}
    pid_t m_pid;
};

struct Node {
    int depth = 0;
    QString role;
    QString name;
    QString text;
};

} // namespace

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

private:
    // The showing objects of this application, in reading order, as the reader prints them.
    QList<Node> read();
    static int indexOf(const QList<Node>& nodes, const QString& part, int from = 0);
    static QString dump(const QList<Node>& nodes);

    const bool m_ready;
};

void TestScreenReader::init()
{
    if (!m_ready)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
}

QList<Node> TestScreenReader::read()
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TOV_SOURCE_DIR "/tests/views/atspi_tree.py"), QCoreApplication::applicationName()});
    // The reader's questions are answered by this process's event loop: it turns while the reader works.
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 90'000)) {
        reader.kill();
        reader.waitForFinished();
        qWarning("the reader did not finish");
        return {};
    }
    if (reader.exitCode() != 0) {
        qWarning().noquote() << reader.readAllStandardError();
        return {};
    }
    QList<Node> nodes;
    for (const QJsonValue& value : QJsonDocument::fromJson(reader.readAllStandardOutput()).array()) {
        const QJsonObject object = value.toObject();
        nodes.append({object.value("depth").toInt(), object.value("role").toString(), object.value("name").toString(),
                      object.value("text").toString()});
    }
    return nodes;
}

int TestScreenReader::indexOf(const QList<Node>& nodes, const QString& part, int from)
{
    for (int index = std::max(0, from); index < nodes.size(); ++index) {
        if (nodes[index].name.contains(part) || nodes[index].text.contains(part))
            return index;
    }
    return -1;
}

QString TestScreenReader::dump(const QList<Node>& nodes)
{
    QString out;
    for (const Node& node : nodes)
        out += QString(node.depth * 2, u' ') + node.role + QStringLiteral(" \"") + node.name + QStringLiteral("\"")
            + (node.text.isEmpty() ? QString() : QStringLiteral(" text \"") + node.text + u'"') + u'\n';
    return out;
}

// The transcript's last prompt and the agent's answer are each one item a reader reads, prompt first.
void TestScreenReader::chatPageReadsThePromptAndTheAnswer()
{
    QTemporaryDir folder;
    const QString transcript = folder.filePath(QStringLiteral("transcript.jsonl"));
    QFile file(transcript);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(transcriptLine("user", "u1", "Add a health check endpoint"));
    file.write(transcriptLine("assistant", "a1", "The endpoint is at /healthz and answers 200 with the build number."));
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

    const QList<Node> nodes = read();
    QVERIFY(!nodes.isEmpty());
    const int prompt = indexOf(nodes, QStringLiteral("Add a health check endpoint"));
    const int answer = indexOf(nodes, QStringLiteral("answers 200 with the build number"));
    QVERIFY2(prompt >= 0, qPrintable(dump(nodes)));
    QVERIFY2(answer > prompt, qPrintable(dump(nodes)));
    // One item each: nothing under it, and no second item says the message again.
    QVERIFY2(indexOf(nodes, QStringLiteral("Add a health check endpoint"), prompt + 1) < 0, qPrintable(dump(nodes)));
    QVERIFY2(indexOf(nodes, QStringLiteral("answers 200 with the build number"), answer + 1) < 0, qPrintable(dump(nodes)));
    QVERIFY2(indexOf(nodes, QStringLiteral("webapp")) >= 0 && indexOf(nodes, QStringLiteral("webapp")) < prompt,
             qPrintable(dump(nodes)));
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

    const QList<Node> nodes = read();
    QVERIFY(!nodes.isEmpty());
    const int heading = indexOf(nodes, QStringLiteral("Checking Dependencies"));
    const int claude = indexOf(nodes, QStringLiteral("Claude Code CLI"));
    const int claudePath = indexOf(nodes, fixture.path(QStringLiteral("$R/bin/claude")), claude);
    const int python = indexOf(nodes, QStringLiteral("Python 3"), claudePath);
    const int notFound = indexOf(nodes, QStringLiteral("Not found"), python);
    QVERIFY2(heading >= 0 && claude > heading, qPrintable(dump(nodes)));
    QVERIFY2(claudePath > claude && python > claudePath, qPrintable(dump(nodes)));
    QVERIFY2(notFound > python, qPrintable(dump(nodes)));
    QVERIFY2(indexOf(nodes, QStringLiteral("Not found")) == notFound, qPrintable(dump(nodes)));   // Claude Code was found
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

    const QList<Node> nodes = read();
    QVERIFY(!nodes.isEmpty());
    // The section's heading first, then its row.
    const int heading = indexOf(nodes, QStringLiteral("NEEDS ATTENTION"));
    QVERIFY2(heading >= 0, qPrintable(dump(nodes)));
    const int row = indexOf(nodes, QStringLiteral("webapp"), heading);
    QVERIFY2(row >= 0, qPrintable(dump(nodes)));
    QCOMPARE(nodes[row].role, QStringLiteral("list item"));
    const QString name = nodes[row].name;
    QVERIFY2(name.contains(QStringLiteral("permission"), Qt::CaseInsensitive), qPrintable(dump(nodes)));
    QVERIFY2(name.contains(QStringLiteral("Bash")), qPrintable(dump(nodes)));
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
