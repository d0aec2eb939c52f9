#include "app/appdelegate.h"
#include "app/popoverplacement.h"
#include "app/tovapp.h"
#include "attention/notificationservice.h"
#include "attention/recordingsoundplayer.h"
#include "hooks/hookinstaller.h"
#include "hooks/httphookserver.h"
#include "platform/defaults.h"
#include "platform/updater.h"
#include "sessions/sessionstore.h"
#include "views/popover/menubarview.h"
#include "views/settings/aboutsettingsviewmodel.h"
#include "views/settings/settingsviewmodel.h"
#include "views/setup/onboardingviewmodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// The first item of that objectName under `item` in the tree a window draws.
QQuickItem* itemNamed(QQuickItem* item, const QString& objectName)
{
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = itemNamed(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace

// The application entry over a real delegate: where the popover opens, when setup opens and how it
// completes, the settings window, and the popover's activity reaching the notifications.
class TestTovApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void popoverPosition_data();
    void popoverPosition();
    void restoredPosition_data();
    void restoredPosition();
    void setupOpensOnceWhileIncomplete_data();
    void setupOpensOnceWhileIncomplete();
    void setupCompletesFromItsLastPage();
    void settingsWindow();
    void popoverActivityHoldsNotificationsBack();
    void activationShowsTheClosedSessionsWindow();
    void aboutSaysHowUpdatesArrive();
    void hookInstallsForTheServersPort();

private:
    void makeEntry();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
    RecordingSoundPlayer m_player;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<TovApp> m_entry;
};

void TestTovApp::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->path()));
    m_defaults = std::make_unique<Defaults>(m_dir->filePath(QStringLiteral("defaults.json")));
}

void TestTovApp::makeEntry()
{
    AppDelegate::Options options;
    options.port = 0;
    options.defaults = m_defaults.get();
    options.soundPlayer = &m_player;
    options.store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db")));
    m_delegate = std::make_unique<AppDelegate>(options);
    m_delegate->applicationDidFinishLaunching();
    m_entry = std::make_unique<TovApp>(*m_delegate);
}

void TestTovApp::cleanup()
{
    m_entry.reset();
    m_delegate.reset();
}

void TestTovApp::popoverPosition_data()
{
    QTest::addColumn<QSize>("popover");
    QTest::addColumn<QRect>("icon");   // invalid: the tray did not say
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QPoint>("position");

    const QSize size(380, 440);
    // The available area of a 1280 x 800 screen with a 24 pixel panel at the top.
    QTest::newRow("panel at the top, icon at the right") << size << QRect(1200, 0, 24, 24) << QPoint() << QPoint(900, 28);
    QTest::newRow("panel at the top, icon in the middle") << size << QRect(628, 0, 24, 24) << QPoint() << QPoint(450, 28);
    QTest::newRow("panel at the bottom") << size << QRect(600, 776, 24, 24) << QPoint() << QPoint(422, 332);
    QTest::newRow("panel at the left") << size << QRect(0, 400, 24, 24) << QPoint() << QPoint(28, 192);
    QTest::newRow("no icon: under the pointer") << size << QRect() << QPoint(100, 100) << QPoint(0, 104);
    QTest::newRow("no icon, pointer at the bottom: above it") << size << QRect() << QPoint(640, 780) << QPoint(450, 336);
}

void TestTovApp::popoverPosition()
{
    QFETCH(QSize, popover);
    QFETCH(QRect, icon);
    QFETCH(QPoint, pointer);
    QFETCH(QPoint, position);

    const QRect available(0, 0, 1280, 800);
    const QPoint placed = ::popoverPosition(popover, icon.isValid() ? std::optional<QRect>(icon) : std::nullopt,
                                            pointer, available);
    QCOMPARE(placed, position);
    QVERIFY(available.contains(QRect(placed, popover)));
}

void TestTovApp::restoredPosition_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QPoint>("position");   // none: centred by the caller
    QTest::addColumn<bool>("placed");

    // Two screens side by side, the right one with a 24 pixel panel at its top.
    QTest::newRow("left screen") << "DP-1" << QPoint(100, 200) << QPoint(100, 200) << true;
    QTest::newRow("right screen, from its own corner") << "HDMI-1" << QPoint(100, 200) << QPoint(1380, 200) << true;
    QTest::newRow("under the panel: below it") << "HDMI-1" << QPoint(100, 0) << QPoint(1380, 24) << true;
    QTest::newRow("past the right edge: inside") << "HDMI-1" << QPoint(1900, 600) << QPoint(2180, 584) << true;
    QTest::newRow("screen smaller now: inside") << "DP-1" << QPoint(2400, 1300) << QPoint(900, 360) << true;
    QTest::newRow("screen gone") << "VGA-1" << QPoint(100, 200) << QPoint() << false;
}

void TestTovApp::restoredPosition()
{
    QFETCH(QString, screen);
    QFETCH(QPoint, offset);
    QFETCH(QPoint, position);
    QFETCH(bool, placed);

    const QList<ScreenArea> screens{{"DP-1", QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)},
                                    {"HDMI-1", QRect(1280, 0, 1280, 1024), QRect(1280, 24, 1280, 1000)}};
    const std::optional<QPoint> restored = ::restoredPosition(QSize(380, 440), screen, offset, screens);
    QCOMPARE(restored, placed ? std::optional(position) : std::nullopt);
}

void TestTovApp::setupOpensOnceWhileIncomplete_data()
{
    QTest::addColumn<QVariant>("completed");   // the stored flag; invalid: absent
    QTest::addColumn<bool>("opens");

    QTest::newRow("never set up") << QVariant() << true;
    QTest::newRow("set up earlier") << QVariant(true) << false;
    QTest::newRow("reset from the settings") << QVariant(false) << true;
}

void TestTovApp::setupOpensOnceWhileIncomplete()
{
    QFETCH(QVariant, completed);
    QFETCH(bool, opens);

    if (completed.isValid())
        m_defaults->setValue(QStringLiteral("hasCompletedOnboarding"), completed);
    makeEntry();
    m_entry->start();
    // Offscreen there is no tray host: setup opens at start-up, the popover's content appearing by a click
    // never would. Showing the popover again later opens setup no second time.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QCOMPARE(m_entry->setupWindow() != nullptr && m_entry->setupWindow()->isVisible(), opens);
    if (!opens)
        return;
    QQuickWindow* setup = m_entry->setupWindow();
    QCOMPARE(setup->title(), QStringLiteral("Tovarine Setup"));
    QCOMPARE(setup->size(), QSize(520, 480));
    setup->close();
    m_entry->popoverWindow()->hide();
    m_entry->popoverWindow()->show();
    QVERIFY(!setup->isVisible());

    m_entry->openSetupWindow();
    QVERIFY(QMetaObject::invokeMethod(setup, "completed"));
    QCOMPARE(m_defaults->boolValue(QStringLiteral("hasCompletedOnboarding")), std::optional<bool>(true));
    QVERIFY(!setup->isVisible());
}

// The wizard's last button, clicked in the real window, completes setup and closes the window.
void TestTovApp::setupCompletesFromItsLastPage()
{
    // The wizard looks at the hook in the home folder: a home of the test's own.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    const auto restoreHome = qScopeGuard([&home] { qputenv("HOME", home); });
    makeEntry();
    m_entry->start();
    QQuickWindow* setup = m_entry->setupWindow();
    QVERIFY(setup && setup->isVisible());
    auto* wizard = setup->property("viewModel").value<OnboardingViewModel*>();
    QVERIFY(wizard);
    while (wizard->currentStep() != OnboardingStep::done)
        wizard->advance();
    QVERIFY(OnboardingViewModel::waitForBackgroundWork(30000));
    QQuickItem* button = itemNamed(setup->contentItem(), QStringLiteral("onboardingPrimaryButton"));
    QVERIFY(button);
    QTRY_VERIFY(button->isEnabled() && button->isVisible());
    QTest::mouseClick(setup, Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    QCOMPARE(m_defaults->boolValue(QStringLiteral("hasCompletedOnboarding")), std::optional<bool>(true));
    QVERIFY(!setup->isVisible());
}

void TestTovApp::settingsWindow()
{
    makeEntry();
    m_entry->start();
    m_entry->popover().openSettings();
    QQuickWindow* settings = m_entry->settingsWindow();
    QVERIFY(settings);
    QVERIFY(settings->isVisible());
    QCOMPARE(settings->title(), QStringLiteral("Tovarine Settings"));
    QCOMPARE(settings->minimumSize(), QSize(440, 480));
    TovApp::openSettings();
    QCOMPARE(m_entry->settingsWindow(), settings);   // one window, brought forward again

    // The window works over the entry's settings: its version is the build's, and the sounds switch writes
    // its setting at once.
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    auto* version = itemNamed(settings->contentItem(), QStringLiteral("versionText"));
    QVERIFY(version);
    QCOMPARE(version->property("text").toString(), AboutSettingsViewModel::versionText(
                                                      AboutSettingsViewModel::shortVersion(),
                                                      AboutSettingsViewModel::buildNumber()));
    auto* sounds = itemNamed(settings->contentItem(), QStringLiteral("soundsEnabledSwitch"));
    QVERIFY(sounds);
    QTRY_VERIFY(sounds->isVisible() && sounds->width() > 0);
    const bool before = sounds->property("checked").toBool();
    const QPointF centre(sounds->width() / 2, sounds->height() / 2);
    QTest::mouseClick(settings, Qt::LeftButton, {}, sounds->mapToScene(centre).toPoint());
    QTRY_COMPARE(m_defaults->boolValue(QStringLiteral("sounds_enabled")), std::optional<bool>(!before));
}

// Setup and the settings window install the hook for the port this Tov listens on, not the usual one: a
// second Tov started with --port gets its own events.
void TestTovApp::hookInstallsForTheServersPort()
{
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    const auto restoreHome = qScopeGuard([&home] { qputenv("HOME", home); });
    makeEntry();
    QTRY_VERIFY(m_delegate->httpServer().listeningPort() != 0);
    const quint16 port = m_delegate->httpServer().listeningPort();
    QVERIFY(port != HookInstaller::defaultPort);
    const HookInstaller hooks(m_dir->path());
    const QString wanted = hooks.hookCommand(port);
    auto registered = [&hooks] {
        QFile file(hooks.settingsPath());
        const QJsonObject settings = QJsonDocument::fromJson(file.open(QIODevice::ReadOnly) ? file.readAll() : "").object();
        return settings["hooks"]["Notification"][0]["hooks"][0]["command"].toString();
    };

    m_entry->start();
    QQuickWindow* setup = m_entry->setupWindow();
    QVERIFY(setup);
    auto* wizard = setup->property("viewModel").value<OnboardingViewModel*>();
    QVERIFY(wizard);
    wizard->installHook();
    QVERIFY(OnboardingViewModel::waitForBackgroundWork(30000));
    QTRY_VERIFY(wizard->hookMessage().has_value());
    QCOMPARE(registered(), wanted);

    QVERIFY(QFile::remove(hooks.settingsPath()));
    m_entry->popover().openSettings();
    QQuickWindow* settings = m_entry->settingsWindow();
    QVERIFY(settings);
    auto* general = settings->property("viewModel").value<SettingsViewModel*>()->general();
    general->installHook();
    QTRY_VERIFY_WITH_TIMEOUT(!general->hookStatusMessage().isEmpty(), 30000);
    QCOMPARE(general->hookStatusMessage(), QStringLiteral("Hook installed. Restart Claude Code sessions to activate."));
    QCOMPARE(registered(), wanted);
}

// Notifications are held back while the popover (here the sessions window) is the active window, not
// while it is merely shown.
void TestTovApp::popoverActivityHoldsNotificationsBack()
{
    m_defaults->setValue(QStringLiteral("hasCompletedOnboarding"), true);
    makeEntry();
    m_entry->start();
    QQuickWindow* popover = m_entry->popoverWindow();
    QVERIFY(popover);
    QCOMPARE(popover->size(), QSize(380, 440));
    popover->requestActivate();
    QTRY_VERIFY(m_delegate->notificationService().isPopoverVisible);

    QWindow other;
    other.resize(200, 100);
    other.show();
    other.requestActivate();
    QTRY_VERIFY(!m_delegate->notificationService().isPopoverVisible);
    QVERIFY(popover->isVisible());

    popover->requestActivate();
    QTRY_VERIFY(m_delegate->notificationService().isPopoverVisible);
    popover->hide();
    QTRY_VERIFY(!m_delegate->notificationService().isPopoverVisible);
}

// Asked to show itself (Tov started again), Tov brings back the sessions window the user closed.
void TestTovApp::activationShowsTheClosedSessionsWindow()
{
    m_defaults->setValue(QStringLiteral("hasCompletedOnboarding"), true);
    makeEntry();
    m_entry->start();
    QVERIFY(m_entry->isStandalone());
    QQuickWindow* sessions = m_entry->popoverWindow();
    QVERIFY(sessions->isVisible());
    sessions->close();
    QVERIFY(!sessions->isVisible());
    m_entry->activate();
    QVERIFY(sessions->isVisible());
    QCOMPARE(m_entry->popoverWindow(), sessions);
}

// The settings window's About tab says, with the application's own updater, how updates arrive: there is
// no check for updates to press.
void TestTovApp::aboutSaysHowUpdatesArrive()
{
    m_defaults->setValue(QStringLiteral("hasCompletedOnboarding"), true);
    makeEntry();
    m_entry->start();
    TovApp::openSettings();
    QQuickWindow* settings = m_entry->settingsWindow();
    QVERIFY(settings);
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    QCOMPARE(settings->title(), QStringLiteral("Tovarine Settings"));
    auto* viewModel = settings->property("viewModel").value<SettingsViewModel*>();
    QVERIFY(viewModel);
    viewModel->setCurrentTab(SettingsViewModel::AboutTab);
    QQuickItem* note = itemNamed(settings->contentItem(), QStringLiteral("updateNote"));
    QVERIFY(note);
    QCOMPARE(note->property("text").toString(), Updater::howUpdatesArrive());
    QTRY_VERIFY(note->isVisible());
    QVERIFY(!itemNamed(settings->contentItem(), QStringLiteral("checkForUpdates")));
}

QTEST_MAIN(TestTovApp)
#include "tst_tovapp.moc"
