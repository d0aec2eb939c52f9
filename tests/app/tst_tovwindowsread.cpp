// The built tov, started as a new process at its first start on an X display of the test's own without a
// tray, its windows read over the accessibility bus as a screen reader reads them and driven with real
// key presses (xdotool): what its setup, sessions and settings windows say.

#include "app/tovenvironment.h"
#include "platform/privatexdisplay.h"
#include "views/readerdesktop.h"
#include "views/screenreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// A node's name or text, whichever it has.
QString said(const ReadNode& node)
{
    return node.text.isEmpty() ? node.name : node.text;
}

} // namespace

class TestTovWindowsRead : public QObject
{
    Q_OBJECT

public:
    TestTovWindowsRead(PrivateXDisplay* x, bool screenReader) : m_x(x), m_screenReader(screenReader) {}

private Q_SLOTS:
    void initTestCase();
    void firstStartSpeaksPlainly();

private:
    // Runs xdotool on the test's display.
    void xdotool(const QStringList& arguments);
    // Presses the keys (xdotool's names) into the focused window, one after the other.
    void press(const QString& keys);
    // Brings the window of that exact title forward, as a click on it would.
    void activate(const QString& title);
    // The tree of the running tov once a node says `part` (within 20 s); the last tree read otherwise.
    QList<ReadNode> readUntil(const QString& part, int seconds = 20);
    // Presses Return until the page headed so shows: true when it came within three presses.
    bool advanceTo(const QString& heading);

    PrivateXDisplay* m_x;
    const bool m_screenReader;
};

void TestTovWindowsRead::initTestCase()
{
    if (!m_x || !m_screenReader)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
}

void TestTovWindowsRead::xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->name()));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    QVERIFY(xdotool.waitForFinished(10'000));
    QCOMPARE(xdotool.exitCode(), 0);
    QTest::qWait(300);
}

void TestTovWindowsRead::press(const QString& keys)
{
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")} + keys.split(u' '));
}

void TestTovWindowsRead::activate(const QString& title)
{
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QLatin1Char('^') + title + QLatin1Char('$'), QStringLiteral("windowactivate"), QStringLiteral("--sync")});
}

bool TestTovWindowsRead::advanceTo(const QString& heading)
{
    // A press that got lost is made again, but only after a loaded machine had time to turn the page: a
    // second Return on a page that did turn would go past it.
    for (int pressed = 0; pressed < 3; ++pressed) {
        press(QStringLiteral("Return"));
        if (indexOfNode(readUntil(heading), heading) >= 0)
            return true;
    }
    return false;
}

QList<ReadNode> TestTovWindowsRead::readUntil(const QString& part, int seconds)
{
    QList<ReadNode> nodes;
    for (int attempt = 0; attempt < seconds; ++attempt) {
        nodes = readAccessibleTree(false, QStringLiteral("Tov"));
        if (indexOfNode(nodes, part) >= 0)
            return nodes;
        QTest::qWait(1000);
    }
    return nodes;
}

// A Claude Code settings file cut off in the middle: setup says so in one sentence that names the file as
// the user knows it and where it breaks off, with the JSON reader's words behind "Show Details"; the
// sessions window and the settings window name Tovarine and its sounds in a desktop's words.
void TestTovWindowsRead::firstStartSpeaksPlainly()
{
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".claude"))));
    QFile settings(home.filePath(QStringLiteral(".claude/settings.json")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("{\"hooks\": {\"Stop\": [");
    settings.close();

    QProcess tov;
    QProcessEnvironment environment = tovEnvironment(home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->name()));
    // The reader finds Tov on the accessibility bus of the test's session bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    tov.setProcessEnvironment(environment);
    tov.setProcessChannelMode(QProcess::ForwardedChannels);
    tov.start(QStringLiteral(TOV_BIN_DIR "/tov"), {QStringLiteral("--port"), QStringLiteral("0")});
    QVERIFY(tov.waitForStarted());
    const auto stop = qScopeGuard([&tov] {
        ::kill(pid_t(tov.processId()), SIGTERM);
        if (!tov.waitForFinished(10'000))
            tov.kill();
    });

    // Setup, in front: one badge, in words.
    QList<ReadNode> nodes = readUntil(QStringLiteral("Welcome to Tovarine"));
    const int welcome = indexOfNode(nodes, QStringLiteral("Welcome to Tovarine"));
    QVERIFY2(welcome >= 0 && indexOfNode(nodes, QStringLiteral("Early Access"), welcome) == welcome + 1,
             qPrintable(dumpNodes(nodes)));

    // Return presses each page's primary button: on to the capabilities, the dependencies (once their
    // checks let it), the hook page, and there the installation.
    for (const char* heading : {"What Tovarine Does", "Tovarine needs these to connect to Claude Code.", "Install Hook"})
        QVERIFY2(advanceTo(QString::fromLatin1(heading)), heading);
    press(QStringLiteral("Return"));
    nodes = readUntil(QStringLiteral("Install failed"));
    const int sentence = indexOfNode(nodes, QStringLiteral("Install failed"));
    QVERIFY2(sentence >= 0, qPrintable(dumpNodes(nodes)));
    QCOMPARE(said(nodes[sentence]),
             QStringLiteral("Install failed: ~/.claude/settings.json is not valid JSON at line 1, column 21."));
    const int details = indexOfNode(nodes, QStringLiteral("Show Details"), sentence);
    QVERIFY2(details > sentence && nodes[details].role == QLatin1String("push button"), qPrintable(dumpNodes(nodes)));
    // Neither the reader's words nor the folder the home lies in show until asked for.
    QVERIFY2(indexOfNode(nodes, QStringLiteral("syntax error")) < 0, qPrintable(dumpNodes(nodes)));
    QVERIFY2(indexOfNode(nodes, home.path()) < 0, qPrintable(dumpNodes(nodes)));

    // The sessions window behind it: "Tovarine", as everywhere, and the same badge.
    activate(QStringLiteral("Tovarine"));
    nodes = readUntil(QStringLiteral("No active sessions"));
    const int wordmark = indexOfNode(nodes, QStringLiteral("Tovarine"));
    QVERIFY2(wordmark >= 0 && indexOfNode(nodes, QStringLiteral("Early Access"), wordmark) > wordmark,
             qPrintable(dumpNodes(nodes)));
    QVERIFY2(indexOfNode(nodes, QStringLiteral("EAP")) < 0, qPrintable(dumpNodes(nodes)));

    // Its settings button opens "Tovarine Settings", whose sound pickers name the desktop's sounds.
    press(QStringLiteral("Tab Tab Return"));
    nodes = readUntil(QStringLiteral("Launch at Login"));
    const int settingsWindow = indexOfNode(nodes, QStringLiteral("Tovarine Settings"));
    QVERIFY2(settingsWindow >= 0 && nodes[settingsWindow].role == QLatin1String("frame"), qPrintable(dumpNodes(nodes)));
    // The pickers in sight (those below the window's edge are not read) name the sounds the defaults play
    // by the desktop's words; the first is in sight.
    const QHash<QString, QString> sounds{
        {"Permission Prompt", "Warning"}, {"Task Complete", "Complete"}, {"Question", "Question"}};
    QStringList pickers;
    for (const ReadNode& node : nodes) {
        if (node.role != QLatin1String("combo box"))
            continue;
        QVERIFY2(sounds.contains(node.name), qPrintable(node.name + u'\n' + dumpNodes(nodes)));
        QCOMPARE(node.text, sounds.value(node.name));
        pickers.append(node.name);
    }
    QVERIFY2(pickers.contains(QStringLiteral("Permission Prompt")), qPrintable(dumpNodes(nodes)));
}

int main(int argc, char** argv)
{
    return runOnDesktopWithReaderBus<TestTovWindowsRead>(argc, argv, false);
}

#include "tst_tovwindowsread.moc"
