// The sessions window of the built tov (a new process, through its main()) on an X display of the test's
// own with a window manager and no tray: moved by the user, it opens there again after a restart; when the
// screen it stood on is gone, it opens centred.

#include "app/tovenvironment.h"
#include "platform/defaults.h"
#include "platform/privatexdisplay.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

class TestTovWindowPlace : public QObject
{
    Q_OBJECT

public:
    explicit TestTovWindowPlace(PrivateXDisplay* x) : m_x(x) {}

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void opensWhereItWasLeft();

private:
    // Starts tov in the test's home and returns its sessions window once shown; none when it did not come.
    xcb_window_t start();
    // Whether the window stands centred on the 1280 x 800 screen (give or take the window manager's title
    // bar), as the X server has it.
    bool isCentred(xcb_window_t window) const;
    // What tov keeps of the window, read from its settings file.
    QJsonObject stored() const;

    PrivateXDisplay* m_x;
    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_tov;
};

void TestTovWindowPlace::initTestCase()
{
    if (!m_x)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY)");
    QVERIFY(m_home.isValid());
}

void TestTovWindowPlace::cleanup()
{
    stopProcess(m_tov);
}

xcb_window_t TestTovWindowPlace::start()
{
    m_tov = std::make_unique<QProcess>();
    if (startTovProcess(*m_tov, m_home, desktopTovEnvironment(m_home, m_x->name())) == 0)
        return XCB_WINDOW_NONE;
    xcb_window_t window = XCB_WINDOW_NONE;
    QTest::qWaitFor([&] {
        window = m_x->x().windowOf(m_tov->processId());
        return window != XCB_WINDOW_NONE && m_x->x().isViewable(window);
    }, 30'000);
    return window;
}

bool TestTovWindowPlace::isCentred(xcb_window_t window) const
{
    const QRect placed = m_x->x().frame(window);
    return placed.isValid() && qAbs(placed.center().x() - 640) <= 2 && qAbs(placed.center().y() - 400) <= 40;
}

QJsonObject TestTovWindowPlace::stored() const
{
    QFile file(m_home.filePath(QStringLiteral("config/Tov/defaults.json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

void TestTovWindowPlace::opensWhereItWasLeft()
{
    xcb_window_t window = start();
    QVERIFY(window != XCB_WINDOW_NONE);
    // The first time, centred.
    QTRY_VERIFY_WITH_TIMEOUT(isCentred(window), 30'000);

    // The user moves it, as a window manager's move does.
    const QPoint moved(90, 130);
    const uint32_t staticGravity = 10, xGiven = 1 << 8, yGiven = 1 << 9, fromPager = 2 << 12;
    m_x->x().sendToRoot(window, m_x->x().atom("_NET_MOVERESIZE_WINDOW"),
                        {staticGravity | xGiven | yGiven | fromPager, uint32_t(moved.x()), uint32_t(moved.y()), 0, 0});
    QTRY_COMPARE_WITH_TIMEOUT(m_x->x().frame(window).topLeft(), moved, 30'000);
    QTRY_COMPARE_WITH_TIMEOUT(stored().value(QStringLiteral("sessionsWindow_x")).toInt(), moved.x(), 30'000);
    QCOMPARE(stored().value(QStringLiteral("sessionsWindow_y")).toInt(), moved.y());

    // Restarted, it stands where it was left.
    stopProcess(m_tov);
    window = start();
    QVERIFY(window != XCB_WINDOW_NONE);
    QTRY_COMPARE_WITH_TIMEOUT(m_x->x().frame(window).topLeft(), moved, 30'000);

    // Its screen gone (a monitor unplugged since): centred again.
    stopProcess(m_tov);
    {
        Defaults defaults(m_home.filePath(QStringLiteral("config/Tov/defaults.json")));
        defaults.setValue(QStringLiteral("sessionsWindow_screen"), QStringLiteral("HDMI-9"));
    }
    window = start();
    QVERIFY(window != XCB_WINDOW_NONE);
    QTRY_VERIFY_WITH_TIMEOUT(isCentred(window), 30'000);
}

int main(int argc, char** argv)
{
    const std::unique_ptr<PrivateXDisplay> x = PrivateXDisplay::startForTest({});
    QCoreApplication app(argc, argv);
    TestTovWindowPlace test(x.get());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tovwindowplace.moc"
