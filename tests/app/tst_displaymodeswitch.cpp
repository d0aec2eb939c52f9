// The application's display mode as the delegate applies it: at launch with each stored value and through
// the changes a user makes, with the real tray icon, with a tray host and without one.

#include "app/appdelegate.h"
#include "app/statusitemmenu.h"
#include "attention/notchcontroller.h"
#include "attention/recordingnotchpanelkit.h"
#include "core/debuglog.h"
#include "platform/updater.h"
#include "platform/defaults.h"
#include "platform/privatexdisplay.h"
#include "sessions/sessionstore.h"

#include <QApplication>
#include <QTimer>
#include <QFile>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Display names end up in the panel kit's "showCompact <name>" requests, which tells which display
// the compact panel went to.
const NotchDisplay withHousing{nullptr, QStringLiteral("Built-in"), QRect(0, 0, 1512, 982), 38, 200};
const NotchDisplay withoutHousing{nullptr, QStringLiteral("External"), QRect(0, 0, 1920, 1080)};
// Each line is counted before and after an action, so only lines this row caused are counted; both
// start at the closing bracket so the text before it is not matched.
const QString keptLine = QStringLiteral("] Status item kept visible: no display can show the notch's compact panel\n");
const QString noButtonLine = QStringLiteral("] Could not find status item button for right-click menu\n");

// Reads the whole debug log, or gives empty text when it cannot be opened, which makes every count
// zero.
QString logText()
{
    QFile log(debugLogPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

class TestDisplayModeSwitch : public QObject
{
    Q_OBJECT

public:
    // m_x is null when no private X display was started; the rows and tests that need a tray host
    // then skip.
    explicit TestDisplayModeSwitch(PrivateXDisplay* x) : m_x(x) {}

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void launch_data();
    void launch();
    void changes_data();
    void changes();
    void statusMenuActions();

private:
    // Launches a delegate with the stored mode (none: absent) on displays with or without a housing,
    // hands it the tray icon as the entry does, and waits for the status menu's half second. The caller
    // returns when it failed (currentTestFailed).
    void launchWith(const QVariant& storedMode, bool housing, bool trayHost);

    PrivateXDisplay* m_x;
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
    RecordingNotchPanelKit m_kit;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<AppDelegate> m_delegate;
};

void TestDisplayModeSwitch::initTestCase()
{
    // Set once for the whole run, so whatever the delegate writes under the home and XDG folders
    // stays inside the test's temporary folder.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
}

void TestDisplayModeSwitch::cleanup()
{
    // Teardown order: first the delegate, then the tray icon and defaults it was given pointers
    // to, then the folder holding the files; runPostedTasks lets deferred work finish before the
    // next row. m_kit is kept, and launchWith clears it with take().
    m_delegate.reset();
    m_tray.reset();
    m_defaults.reset();
    m_dir.reset();
    runPostedTasks();
}

void TestDisplayModeSwitch::launchWith(const QVariant& storedMode, bool housing, bool trayHost)
{
    // Without a private display the tray host cannot be switched, so the wait below only checks
    // that availability already matches.
    if (m_x)
        QVERIFY(m_x->setTrayHost(trayHost));
    QTRY_COMPARE_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), trayHost, windowTimeout);

    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<Defaults>(m_dir->filePath(QStringLiteral("defaults.json")));
    if (storedMode.isValid())
        m_defaults->setValue(QStringLiteral("displayMode"), storedMode);
    m_kit.screens = {withoutHousing};
    if (housing)
        m_kit.screens.append(withHousing);
    // Drops requests left over from an earlier row, so later checks see only this launch's.
    m_kit.take();
    const qsizetype noButtonBefore = logText().count(noButtonLine);

    AppDelegate::Options options;
    options.port = 0;
    options.defaults = m_defaults.get();
    options.store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db")));
    options.notchPanelKit = &m_kit;
    m_delegate = std::make_unique<AppDelegate>(options);
    // The tray icon is handed over only after launch, as the entry does, so the delegate has to
    // handle getting it late.
    m_delegate->applicationDidFinishLaunching();

    m_tray = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/icons/MenuBarIcon.svg")));
    m_tray->show();
    m_delegate->setStatusItem(m_tray.get());
    QVERIFY(m_tray->isVisible());  // shown from launch
    // The status menu comes after a delay, so this waits until it exists or until a new "could not
    // find status item button" line appears, whichever outcome this host gives.
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->statusItemMenu() || logText().count(noButtonLine) > noButtonBefore, windowTimeout);
    runPostedTasks();
}

void TestDisplayModeSwitch::launch_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("housing");
    QTest::addColumn<bool>("trayHost");
    QTest::addColumn<bool>("notch");
    QTest::addColumn<bool>("statusItem");
    for (bool trayHost : {false, true}) {
        const QString host = trayHost ? QStringLiteral(", tray host") : QStringLiteral(", no tray host");
        // Appending the host to every name keeps row names unique across both passes of the loop.
        const auto row = [&](const QString& name) { return qPrintable(name + host); };
        QTest::newRow(row("absent")) << QVariant() << true << trayHost << false << true;
        QTest::newRow(row("menuBar")) << QVariant("menuBar") << true << trayHost << false << true;
        QTest::newRow(row("notch")) << QVariant("notch") << true << trayHost << true << false;
        QTest::newRow(row("both")) << QVariant("both") << true << trayHost << true << true;
        QTest::newRow(row("unknown text")) << QVariant("sidebar") << true << trayHost << false << true;
        // With only the external display, notch mode still creates a controller and shows compact
        // on "External", but keeps the item visible and logs keptLine.
        QTest::newRow(row("notch, no display with a housing: the item stays"))
            << QVariant("notch") << false << trayHost << true << true;
    }
}

void TestDisplayModeSwitch::launch()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, housing);
    QFETCH(bool, trayHost);
    QFETCH(bool, notch);
    QFETCH(bool, statusItem);
    const qsizetype keptBefore = logText().count(keptLine);
    if (trayHost && !m_x)
        QSKIP("the tray host runs with the X tests of scripts/test (TOV_TEST_DISPLAY)");
    launchWith(stored, housing, trayHost);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(m_delegate->notchController() != nullptr, notch);
    // For example, notch with a housing expects {"create", "showCompact Built-in"}; without one,
    // "showCompact External".
    QCOMPARE(m_kit.take(), notch ? QStringList({"create", "showCompact " + (housing ? withHousing : withoutHousing).name})
                                 : QStringList());
    QCOMPARE(m_tray->isVisible(), statusItem);
    QCOMPARE(logText().count(keptLine) > keptBefore, notch && !housing);
    // The menu is built either way; it reaches the item only through a tray host.
    QCOMPARE(m_delegate->statusItemMenu() != nullptr, trayHost);
    QCOMPARE(m_tray->contextMenu() != nullptr, trayHost);
    // Launch alone records no last mode; only a later settings change does.
    QVERIFY(!m_delegate->lastDisplayMode());
}

// From the mode at launch, each step writes a setting ("displayMode=<mode>" or another key) and says what
// follows: "notch" (the controller of launch), "new notch", "no notch"; and the status item's visibility.
void TestDisplayModeSwitch::changes_data()
{
    QTest::addColumn<QString>("launchMode");
    QTest::addColumn<bool>("trayHost");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("after");
    for (bool trayHost : {false, true}) {
        const QString host = trayHost ? QStringLiteral(", tray host") : QStringLiteral(", no tray host");
        const auto row = [&](const QString& name) { return qPrintable(name + host); };
        QTest::newRow(row("notch to menuBar")) << "notch" << trayHost << QStringList{"displayMode=menuBar"}
                                               << QStringList{"no notch, item shown"};
        QTest::newRow(row("menuBar to both")) << "menuBar" << trayHost << QStringList{"displayMode=both"}
                                              << QStringList{"new notch, item shown"};
        QTest::newRow(row("notch again keeps the controller of launch"))
            << "notch" << trayHost << QStringList{"displayMode=notch", "displayMode=notch"}
            << QStringList{"notch, item hidden", "notch, item hidden"};
        // "show item" makes the tray visible by hand. The first other setting applies notch mode
        // once and hides it. After that, sounds_enabled changes leave the item as the user set it.
        QTest::newRow(row("another setting applies the mode once"))
            << "notch" << trayHost << QStringList{"show item", "sounds_enabled=false", "show item", "sounds_enabled=true"}
            << QStringList{"notch, item shown", "notch, item hidden", "notch, item shown", "notch, item shown"};
        // Leaving both for menuBar drops the controller and shows the item again.
        QTest::newRow(row("menuBar, notch, both, menuBar"))
            << "menuBar" << trayHost << QStringList{"displayMode=notch", "displayMode=both", "displayMode=menuBar"}
            << QStringList{"new notch, item hidden", "notch, item shown", "no notch, item shown"};
    }
}

void TestDisplayModeSwitch::changes()
{
    QFETCH(QString, launchMode);
    QFETCH(bool, trayHost);
    QFETCH(QStringList, writes);
    QFETCH(QStringList, after);
    if (trayHost && !m_x)
        QSKIP("the tray host runs with the X tests of scripts/test (TOV_TEST_DISPLAY)");
    launchWith(launchMode, true, trayHost);
    if (QTest::currentTestFailed())
        return;
    // A QPointer reads as null once its controller is deleted, so a new controller made at the
    // same address is not mistaken for the launch's.
    QPointer<NotchController> known(m_delegate->notchController());
    // Clears the launch's create and showCompact requests, so each step sees only its own.
    m_kit.take();

    for (int step = 0; step < writes.size(); ++step) {
        const QString& write = writes[step];
        if (write == QLatin1String("show item")) {
            m_tray->setVisible(true);
        } else {
            // For example, "sounds_enabled=false" splits into a key and "false"; only displayMode
            // is stored as text, and other keys are stored as a bool.
            const QString key = write.section(u'=', 0, 0);
            const QString value = write.section(u'=', 1);
            if (key == QLatin1String("displayMode"))
                m_defaults->setValue(key, value);
            else
                m_defaults->setValue(key, value == QLatin1String("true"));
        }
        // Lets work posted by the write run before the controller and tray are read.
        runPostedTasks();
        NotchController* now = m_delegate->notchController();
        // "notch" means the same controller as before, "new notch" a different one, and "no notch"
        // none at all.
        const QString notch = !now ? QStringLiteral("no notch") : now == known ? QStringLiteral("notch") : QStringLiteral("new notch");
        if (now && now != known) {
            known = now;
            QCOMPARE(m_kit.take(), QStringList({"create", "showCompact Built-in"}));  // started
        }
        // A hide request is checked only when one was recorded, since a step may drop a controller
        // without one.
        if (!now && m_kit.requests.contains("hide"))
            QCOMPARE(m_kit.take(), QStringList({"hide"}));  // the panel was taken down
        const QString seen = notch + (m_tray->isVisible() ? QStringLiteral(", item shown") : QStringLiteral(", item hidden"));
        QVERIFY2(seen == after[step], qPrintable(QStringLiteral("after %1: %2").arg(write, seen)));
    }
}

void TestDisplayModeSwitch::statusMenuActions()
{
    if (!m_x)
        QSKIP("the tray host runs with the X tests of scripts/test (TOV_TEST_DISPLAY)");
    launchWith(QVariant("menuBar"), true, true);
    if (QTest::currentTestFailed())
        return;
    int clicks = 0;
    // Counts only Trigger activations, the reason a left click gives, so the menu's first action
    // is checked to act as one.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [&](QSystemTrayIcon::ActivationReason reason) {
        clicks += reason == QSystemTrayIcon::Trigger;
    });
    QMenu& menu = m_delegate->statusItemMenu()->menu();
    menu.actions().at(0)->trigger();  // "Show Tovarine": as a left click
    QCOMPARE(clicks, 1);

    // In place of a check for updates, the sentence that says there is none, not to be chosen.
    QCOMPARE(menu.actions().at(2)->text(), Updater::doesNotUpdateItself());
    QVERIFY(!menu.actions().at(2)->isEnabled());

    // "Quit Tovarine" ends the application's event loop, and the delegate shuts down in order as the
    // application quits.
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate.get(), &AppDelegate::applicationWillTerminate);
    // Triggered from inside the event loop so that quitting ends this exec; if it does not, giveUp
    // exits with 1 after ten seconds, so the compare fails instead of hanging.
    QTimer::singleShot(0, &menu, [&menu] { menu.actions().at(4)->trigger(); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    giveUp.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);
    // After the orderly shutdown the delegate holds no liveness timer.
    QVERIFY(!m_delegate->hasLivenessTimer());
}

int main(int argc, char** argv)
{
    // Started before the QApplication exists; it is null when no private display can be started,
    // and the tests that need a tray host then skip.
    const std::unique_ptr<PrivateXDisplay> x = PrivateXDisplay::startForTest({});
    QApplication app(argc, argv);
    TestDisplayModeSwitch test(x.get());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_displaymodeswitch.moc"
