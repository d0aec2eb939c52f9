// A screen reader the user starts after Tov: the built tov as a user starts it (a new process, through its
// main()), on an X display of the test's own whose accessibility bus says that no reader runs, nothing
// telling tov to answer readers. Then the reader starts, as Orca does (it sets org.a11y.Status), and reads
// tov's window over AT-SPI: tov must follow without a restart and keep the request it holds.

#include "app/hookclient.h"
#include "app/tovenvironment.h"
#include "hooks/agentsessionid.h"
#include "platform/privatexdisplay.h"
#include "platform/screenreaderstate_atspi.h"
#include "views/screenreader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

const QString tovName = QStringLiteral("Tov");

// The address of the accessibility bus, from its launcher.
QString accessibilityBusAddress()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        AtspiScreenReaderState::serviceName(), AtspiScreenReaderState::objectPath(),
        AtspiScreenReaderState::serviceName(), QStringLiteral("GetAddress")));
    return reply.arguments().value(0).toString();
}

} // namespace

class TestLateReader : public QObject
{
    Q_OBJECT

public:
    explicit TestLateReader(PrivateXDisplay* x) : m_x(x) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void readerStartedAfterTovFindsItsWindow_data();
    void readerStartedAfterTovFindsItsWindow();
    void readerThatStopsAndComesBackFindsItAgain();

private:
    // Starts tov in a new home, set up; false when it did not come up.
    bool startTov();
    // A permission request for the named session, held open by tov.
    std::unique_ptr<HookClient> holdRequest(const QString& name, const QString& command);
    QString log() const;
    // Whether the desktop says a reader runs, as the reader's start and stop set it.
    void setReaderRunning(bool running);

    PrivateXDisplay* m_x;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_tov;
    quint16 m_port = 0;
};

// The window, read as a reader reads it: its frame and its named buttons, the held request's Allow among them.
static bool windowWithButtons(const QList<ReadNode>& nodes, const QString& allowDescription)
{
    const int frame = indexOfNode(nodes, QStringLiteral("Tovarine"));
    if (frame < 0 || nodes[frame].role != QLatin1String("frame"))
        return false;
    const auto button = [&](const QString& name, const QString& description = QString()) {
        return std::any_of(nodes.cbegin(), nodes.cend(), [&](const ReadNode& node) {
            return node.role == QLatin1String("push button") && node.name == name
                && (description.isEmpty() || node.description == description);
        });
    };
    return button(QStringLiteral("Settings")) && button(QStringLiteral("Quit"))
        && button(QStringLiteral("New Session")) && button(QStringLiteral("Allow"), allowDescription)
        && button(QStringLiteral("Deny"));
}

void TestLateReader::initTestCase()
{
    if (!m_x || qEnvironmentVariableIsEmpty("TOV_TEST_SERVICES"))
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
    if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(AtspiScreenReaderState::serviceName()))
        QFAIL("the accessibility bus did not start");
}

void TestLateReader::init()
{
    // No reader has run on this desktop, nor any other assistive technology.
    QVERIFY(AccessibilityBus::setStatus(QStringLiteral("ScreenReaderEnabled"), false));
    QVERIFY(AccessibilityBus::setStatus(QStringLiteral("IsEnabled"), false));
}

void TestLateReader::cleanup()
{
    stopProcess(m_tov);
    m_home.reset();
}

bool TestLateReader::startTov()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_tov = std::make_unique<QProcess>();
    m_port = startTovProcess(*m_tov, *m_home, desktopTovEnvironment(*m_home, m_x->name()));
    return m_port != 0;
}

std::unique_ptr<HookClient> TestLateReader::holdRequest(const QString& name, const QString& command)
{
    const QString json = QStringLiteral(R"({"session_id":"%1","cwd":"/home/dev/%2","hook_event_name":"PermissionRequest",)"
                                        R"("tool_name":"Bash","tool_input":{"command":"%3"},"tool_detail":"%3"})")
                             .arg(agentSessionID(name), name, command);
    return std::make_unique<HookClient>(m_port, json.toUtf8());
}

QString TestLateReader::log() const
{
    QFile file(m_home->filePath(QStringLiteral("data/Tov/debug.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestLateReader::setReaderRunning(bool running)
{
    // Starting, a reader sets ScreenReaderEnabled and the launcher sets IsEnabled with it; the desktop
    // clears both when accessibility is turned off.
    QVERIFY(AccessibilityBus::setStatus(QStringLiteral("ScreenReaderEnabled"), running));
    QVERIFY(AccessibilityBus::setStatus(QStringLiteral("IsEnabled"), running));
}

void TestLateReader::readerStartedAfterTovFindsItsWindow_data()
{
    // Qt also finds the accessibility bus through the X root window's AT_SPI_BUS, which the launcher sets
    // on an X display it can reach; under Wayland, or with a launcher started without the display, there is none.
    QTest::addColumn<bool>("busNamedOnDisplay");
    QTest::newRow("bus named on the X display") << true;
    QTest::newRow("bus not named on the display") << false;
}

// No reader runs when tov starts, and tov is not on the accessibility bus. A reader starts: within moments
// it finds tov's window with its named buttons, the held request's Allow among them, and Allow pressed
// there allows the request tov held all along.
void TestLateReader::readerStartedAfterTovFindsItsWindow()
{
    QFETCH(bool, busNamedOnDisplay);

    const XDisplay& x = m_x->x();
    const xcb_atom_t busAtom = x.atom("AT_SPI_BUS");
    if (busNamedOnDisplay) {
        const QByteArray address = accessibilityBusAddress().toUtf8();
        QVERIFY(!address.isEmpty());
        xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, x.root, busAtom, XCB_ATOM_STRING, 8,
                            uint32_t(address.size()), address.constData());
    } else {
        xcb_delete_property(x.connection, x.root, busAtom);
    }
    xcb_flush(x.connection);

    QVERIFY(startTov());
    const std::unique_ptr<HookClient> request = holdRequest(QStringLiteral("webapp"), QStringLiteral("npm test"));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("PendingPermissionStore: added")), 30'000);
    // The reader that has not started yet would not find it: a look of a second, as a reader takes one.
    QVERIFY(!runAccessibilityReader({tovName, QStringLiteral("1")}));
    QVERIFY(!request->isClosed());

    QElapsedTimer sinceReaderStarted;
    sinceReaderStarted.start();
    setReaderRunning(true);
    const QString allow = QStringLiteral("Allow Bash npm test for webapp");
    const auto found = [&](const QList<ReadNode>& read) { return windowWithButtons(read, allow); };
    const QList<ReadNode> nodes = readAccessibleTreeUntil(found, tovName);
    const qint64 foundAfter = sinceReaderStarted.elapsed();
    QVERIFY2(found(nodes), qPrintable(dumpNodes(nodes)));
    qInfo().noquote() << QStringLiteral("a reader started after tov found its window and buttons %1 ms after it started "
                                        "(the reader's own start included; the aim is under 2,000 ms)")
                             .arg(foundAfter);

    QVERIFY(pressAccessible(QStringLiteral("Allow"), tovName, allow));
    QTRY_VERIFY_WITH_TIMEOUT(request->isClosed(), 30'000);
    QCOMPARE(request->decision().value(QStringLiteral("behavior")).toString(), QStringLiteral("allow"));
    QCOMPARE(m_tov->state(), QProcess::Running);
}

// A reader that stops (the desktop turns accessibility off) and starts again finds tov again, with what
// changed meanwhile: a request tov began to hold while no reader ran.
void TestLateReader::readerThatStopsAndComesBackFindsItAgain()
{
    QVERIFY(startTov());
    setReaderRunning(true);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("ScreenReaderFollower: a screen reader runs")), 30'000);
    const auto window = [](const QList<ReadNode>& read) { return indexOfNode(read, QStringLiteral("Tovarine")) >= 0; };
    QList<ReadNode> nodes = readAccessibleTreeUntil(window, tovName);
    QVERIFY2(window(nodes), qPrintable(dumpNodes(nodes)));

    setReaderRunning(false);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("ScreenReaderFollower: no screen reader runs any more")), 30'000);
    const std::unique_ptr<HookClient> request = holdRequest(QStringLiteral("api"), QStringLiteral("make check"));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("PendingPermissionStore: added")), 30'000);

    setReaderRunning(true);
    const QString allow = QStringLiteral("Allow Bash make check for api");
    const auto found = [&](const QList<ReadNode>& read) { return windowWithButtons(read, allow); };
    nodes = readAccessibleTreeUntil(found, tovName);
    QVERIFY2(found(nodes), qPrintable(dumpNodes(nodes)));
    QVERIFY(pressAccessible(QStringLiteral("Allow"), tovName, allow));
    QTRY_VERIFY_WITH_TIMEOUT(request->isClosed(), 30'000);
    QCOMPARE(request->decision().value(QStringLiteral("behavior")).toString(), QStringLiteral("allow"));
}

int main(int argc, char** argv)
{
    const bool services = !qEnvironmentVariableIsEmpty("TOV_TEST_SERVICES");
    const std::unique_ptr<PrivateXDisplay> x = PrivateXDisplay::startForTest({});
    // A desktop where no screen reader has run yet.
    const std::unique_ptr<AccessibilityBus> bus = x && services ? AccessibilityBus::start(false) : nullptr;
    QCoreApplication app(argc, argv);
    TestLateReader test(bus ? x.get() : nullptr);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_latereader.moc"
