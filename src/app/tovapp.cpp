/*
 * Runs the visible side of the application on top of AppDelegate: one QML engine, the popover view
 * model, the notch views, and the popover, setup and settings windows built from QML files. The
 * constructor hands views and a showPermissionRequest callback to the delegate, the destructor
 * takes them back, and start() creates the windows and tray icon. With no tray host, the popover
 * acts as a standalone sessions window whose place is saved and restored, and a two-second poll
 * switches back to the tray once a host appears.
 */
#include "app/tovapp.h"

#include "app/appdelegate.h"
#include "app/popoverplacement.h"
#include "app/trayicon.h"
#include "attention/notificationservice.h"
#include "control/dictationservice.h"
#include "control/sessionactions.h"
#include "core/debuglog.h"
#include "hooks/pendingpermissionstore.h"
#include "platform/defaults.h"
#include "platform/filepicker_dialog.h"
#include "platform/settings.h"
#include "platform/soundplayer.h"
#include "sessions/sessionmanager.h"
#include "views/common/qmlsetup.h"
#include "views/notch/notchviews.h"
#include "views/popover/menubarview.h"
#include "views/settings/settingsviewmodel.h"
#include "views/setup/onboardingviewmodel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <optional>

namespace {

// Lets the static openSettings reach the live instance; the QPointer turns null once the TovApp is
// destroyed, so a late call does nothing.
QPointer<TovApp> runningApp;

// A window's first place: the centre of the screen the pointer is on, or of the primary screen.
void centreOnScreen(QWindow& window)
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // Falls back to the primary screen when the pointer is on none; with no screen at all, the
    // window keeps its position.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    window.setScreen(screen);
    window.setPosition(centredPosition(window.size(), screen->availableGeometry()));
}

} // namespace

TovApp::TovApp(AppDelegate& delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_settings(std::make_unique<Settings>(delegate.defaults()))
    , m_engine(std::make_unique<QQmlEngine>())
    , m_dictation(std::make_unique<DictationService>())
    , m_filePicker(std::make_unique<DialogFilePicker>())
{
    prepareQmlEngine(*m_engine);
    m_popover = std::make_unique<MenuBarView>(delegate.sessionManager(), m_dictation.get());
    supplySessionActions(*m_popover, delegate.sessionActions(), delegate.pendingPermissions());
    // The settings button goes through the static openSettings, which finds this instance through
    // runningApp.
    m_popover->openSettingsWindow = [] { TovApp::openSettings(); };
    m_notchViews = std::make_unique<NotchViews>(*m_engine, &delegate.pendingPermissions());
    delegate.setNotchViews(m_notchViews.get());
    // A held request is shown by first bringing the popover or sessions window up, then asking the
    // view to display that session's request.
    delegate.showPermissionRequest = [this](TovSession* session) {
        activate();
        m_popover->showPermissionRequest(session);
    };
    runningApp = this;
    // m_keepPlace debounces moves: each move restarts the 500 ms single shot, so the place is
    // saved only after the window has stood still for half a second.
    m_keepPlace.setSingleShot(true);
    m_keepPlace.setInterval(500);
    connect(&m_keepPlace, &QTimer::timeout, this, &TovApp::keepSessionsWindowPlace);
}

TovApp::~TovApp()
{
    // A save still waiting on the timer runs now, so a move made just before shutdown is kept.
    if (m_keepPlace.isActive())
        keepSessionsWindowPlace();
    // The notch's panels hold items of this entry's engine.
    m_delegate.setNotchViews(nullptr);
    m_delegate.showPermissionRequest = nullptr;
    // QQmlComponent leaves created objects to the caller, so the three windows are deleted here;
    // deleting a window that was never made is a no-op on null.
    delete m_popoverWindow;
    delete m_setupWindow;
    delete m_settingsWindow;
}

void TovApp::supplySessionActions(MenuBarView& view, SessionActions& sessionActions,
                                  PendingPermissionStore& pendingPermissions)
{
    // Each handler holds a QPointer to SessionActions and checks it and the session on every call,
    // so a call after SessionActions is gone, or with a null session, does nothing.
    const QPointer<SessionActions> actions(&sessionActions);
    // byID turns a SessionActions member that takes a session id into a handler that takes a
    // TovSession, for the four actions that need nothing else.
    const auto byID = [actions](void (SessionActions::*action)(const QString&)) {
        return [actions, action](TovSession* session) {
            if (actions && session)
                (actions->*action)(session->id());
        };
    };
    view.onFocusSession = byID(&SessionActions::focusSession);
    view.onAllowSession = byID(&SessionActions::allowPermission);
    view.onAlwaysAllowSession = byID(&SessionActions::alwaysAllowPermission);
    view.onKillSession = byID(&SessionActions::killSession);
    view.onDenySession = [actions](TovSession* session, bool andStop) {
        if (actions && session)
            actions->denyPermission(session->id(), andStop);
    };
    view.hasAlwaysAllowSuggestions = [actions](TovSession* session) {
        return actions && session && actions->hasAlwaysAllowSuggestions(session->id());
    };
    view.onSendText = [actions](TovSession* session, const QString& text, TerminalBridge::Delivered delivered) {
        if (actions && session)
            actions->sendTextToSession(session->id(), text, std::move(delivered));
    };
    view.onAnswerQuestion = [actions](TovSession* session, int index) {
        if (actions && session)
            actions->answerQuestion(session->id(), index);
    };
    view.onLaunchClaude = [actions](const QString& folder, const TerminalBridge::LaunchMode& mode,
                                    const AgentLaunchFlags& flags, std::shared_ptr<AgentLaunchWatch> watch) {
        if (actions)
            actions->launchClaude(folder, mode, flags, std::move(watch));
    };
    // A held request that arrives or goes changes whether a row offers Always Allow.
    QObject::connect(&pendingPermissions, &PendingPermissionStore::sessionPendingChanged, &view,
                     &MenuBarView::permissionRequestsChanged);
}

QQuickWindow* TovApp::createWindow(const QString& file, const QVariantMap& properties)
{
    // Files load from the qrc:/Tov/ prefix; for example, PopoverWindow.qml resolves to
    // qrc:/Tov/PopoverWindow.qml.
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Tov/") + file));
    QObject* created = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(created);
    // A failed load, or a root that is not a QQuickWindow, is logged with the component's errors
    // and deleted; callers get null and must check for it.
    if (!window) {
        debugLog(QStringLiteral("TovApp: could not create ") + file + QStringLiteral(": ") + component.errorString());
        delete created;
    }
    return window;
}

void TovApp::start()
{
    // Passing the view model as an initial property sets it before the component completes.
    m_popoverWindow = createWindow(QStringLiteral("PopoverWindow.qml"),
                                   {{QStringLiteral("viewModel"), QVariant::fromValue(m_popover.get())}});
    if (m_popoverWindow) {
        connect(m_popoverWindow, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible)
                popoverShown();
        });
        // Notifications are held back while the user looks at the sessions: while the popover or the
        // sessions window is the active window. A window left open behind others, minimised or closed is
        // not looked at, and its notifications go out.
        const auto holdNotifications = [this] {
            m_delegate.notificationService().isPopoverVisible =
                m_popoverWindow && m_popoverWindow->isVisible() && m_popoverWindow->isActive();
        };
        connect(m_popoverWindow, &QWindow::activeChanged, this, holdNotifications);
        connect(m_popoverWindow, &QWindow::visibleChanged, this, holdNotifications);
        // The sessions window is kept where the user moves it, and where it was when closed.
        const auto moved = [this] {
            // Moves are saved only in standalone mode; beside the tray, the position is worked out
            // from the icon each time.
            if (m_standalone && m_popoverWindow->isVisible())
                m_keepPlace.start();
        };
        connect(m_popoverWindow, &QWindow::xChanged, this, moved);
        connect(m_popoverWindow, &QWindow::yChanged, this, moved);
        // Hiding the window saves a waiting place at once instead of letting the timer run out.
        connect(m_popoverWindow, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible && m_keepPlace.isActive()) {
                m_keepPlace.stop();
                keepSessionsWindowPlace();
            }
        });
    }

    // The icon is made and shown also without a tray host: one that appears later embeds it.
    m_tray = std::make_unique<QSystemTrayIcon>(trayIconArtwork());
    m_tray->setToolTip(QStringLiteral("Tovarine"));
    // Only Trigger, a click on the icon, toggles the popover; other activation reasons are
    // ignored.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePopover();
    });
    m_tray->show();
    // The delegate receives the icon so that it can change its visibility and attach the
    // right-click menu.
    m_delegate.setStatusItem(m_tray.get());

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray the popover's content never appears by a click: it opens as an ordinary window.
        debugLog(QStringLiteral("TovApp: no tray host on this desktop: the sessions open in a window of their own"));
        setStandalone(true);
        if (m_popoverWindow) {
            placeSessionsWindow();
            m_popoverWindow->show();
        }
        m_trayHostCheck.setInterval(2000);
        connect(&m_trayHostCheck, &QTimer::timeout, this, &TovApp::checkTrayHost, Qt::UniqueConnection);
        m_trayHostCheck.start();
    }
    // A new user may not find the icon: setup opens at start while it is incomplete, tray or not.
    if (!m_settings->hasCompletedOnboarding()) {
        debugLog(QStringLiteral("TovApp: setup is incomplete: opening the setup window at start-up"));
        // Marks setup as already offered this run, so popoverShown will not open it again on the
        // first popover show.
        m_didTriggerOnboarding = true;
        openSetupWindow();
    }
}

void TovApp::setStandalone(bool standalone)
{
    m_standalone = standalone;
    if (m_popoverWindow)
        m_popoverWindow->setProperty("standalone", standalone);
}

void TovApp::checkTrayHost()
{
    // Does nothing once back in tray mode or while there is still no host, so the timer keeps
    // polling every two seconds until a host appears.
    if (!m_standalone || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayHostCheck.stop();
    debugLog(QStringLiteral("TovApp: a tray host appeared: the sessions open from the tray icon from now on"));
    // Tray hosts arrive at login, before anyone looks at the window: it gives way to the icon.
    if (m_popoverWindow)
        m_popoverWindow->hide();
    setStandalone(false);
    // A setup window that is already open learns that a tray now exists.
    if (m_onboarding)
        m_onboarding->setHasTray(true);
    // The icon, shown since start-up, is embedded by the tray itself; it has its menu from now on.
    m_delegate.setupStatusItemMenu();
}

void TovApp::placeSessionsWindow()
{
    QList<ScreenArea> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.append({screen->name(), screen->geometry(), screen->availableGeometry()});
    // A saved place is used only when its screen still exists; otherwise, or when nothing was
    // saved, the window is centred on the pointer's screen.
    if (const std::optional<Settings::WindowPlace> place = m_settings->sessionsWindowPlace()) {
        if (const std::optional<QPoint> position =
                restoredPosition(m_popoverWindow->size(), place->screen, place->position, screens)) {
            for (QScreen* screen : QGuiApplication::screens()) {
                if (screen->name() == place->screen)
                    m_popoverWindow->setScreen(screen);
            }
            m_popoverWindow->setPosition(*position);
            return;
        }
    }
    centreOnScreen(*m_popoverWindow);
}

void TovApp::keepSessionsWindowPlace()
{
    if (!m_popoverWindow || !m_standalone)
        return;
    const QScreen* screen = m_popoverWindow->screen();
    if (!screen)
        return;
    // The offset is stored relative to the screen's top-left corner. For example, a window at
    // (2020, 100) on a screen starting at (1920, 0) saves (100, 100).
    m_settings->setSessionsWindowPlace(
        {screen->name(), m_popoverWindow->position() - screen->geometry().topLeft()});
}

void TovApp::activate()
{
    if (!m_popoverWindow)
        return;
    // Beside a tray, activating opens the popover at the icon; in standalone mode the window is
    // restored, raised and given focus.
    if (!m_standalone) {
        showPopoverBesideIcon();
        return;
    }
    // showNormal clears the minimised state, which show() alone leaves in place.
    if (m_popoverWindow->windowState() & Qt::WindowMinimized)
        m_popoverWindow->showNormal();
    else
        m_popoverWindow->show();
    m_popoverWindow->raise();
    m_popoverWindow->requestActivate();
}

void TovApp::togglePopover()
{
    if (!m_popoverWindow)
        return;
    if (m_popoverWindow->isVisible()) {
        m_popoverWindow->hide();
        return;
    }
    showPopoverBesideIcon();
}

void TovApp::showPopoverBesideIcon()
{
    // The tray's geometry is used only when it is valid; otherwise the pointer is the anchor, both
    // for choosing the screen and for placing the popover.
    const std::optional<QRect> icon =
        m_tray && m_tray->geometry().isValid() ? std::optional<QRect>(m_tray->geometry()) : std::nullopt;
    const QPoint anchor = icon ? icon->center() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        m_popoverWindow->setScreen(screen);
        m_popoverWindow->setPosition(
            popoverPosition(m_popoverWindow->size(), icon, QCursor::pos(), screen->availableGeometry()));
    }
    m_popoverWindow->show();
    m_popoverWindow->raise();
    m_popoverWindow->requestActivate();
}

void TovApp::popoverShown()
{
    // The first time the popover's content appears in a run, setup opens while it is incomplete.
    if (m_settings->hasCompletedOnboarding() || m_didTriggerOnboarding)
        return;
    m_didTriggerOnboarding = true;
    openSetupWindow();
}

void TovApp::openSetupWindow()
{
    // The view model and window are built once and reused; later calls only bring the window
    // forward.
    if (!m_setupWindow) {
        OnboardingEnvironment environment = OnboardingEnvironment::standard(m_delegate.notificationService());
        // The port is read through the delegate at each call, so it reflects whether the hook
        // server has started listening.
        environment.hookPort = [this] { return m_delegate.hookPort(); };
        m_onboarding = std::make_unique<OnboardingViewModel>(*m_settings, SoundPlayer::shared(), std::move(environment));
        m_onboarding->setHasTray(!m_standalone);
        m_setupWindow = createWindow(QStringLiteral("SetupWindow.qml"),
                                     {{QStringLiteral("viewModel"), QVariant::fromValue(m_onboarding.get())}});
        if (!m_setupWindow)
            return;
        // The string-based connect is needed because completed() is a signal of the QML window,
        // unknown to C++ at compile time.
        connect(m_setupWindow, SIGNAL(completed()), this, SLOT(completeSetup()));
        centreOnScreen(*m_setupWindow);
    }
    m_setupWindow->show();
    m_setupWindow->raise();
    m_setupWindow->requestActivate();
}

void TovApp::completeSetup()
{
    // Completion is stored before the window closes, so later popover shows and later starts skip
    // setup.
    m_settings->setHasCompletedOnboarding(true);
    if (m_setupWindow)
        m_setupWindow->close();
}

void TovApp::openSettings()
{
    // Static, so the popover's openSettingsWindow callback needs no pointer to this instance; it
    // does nothing once the TovApp is gone.
    if (runningApp)
        runningApp->showSettingsWindow();
}

void TovApp::showSettingsWindow()
{
    // Built once; the hook port and the tray state are read through callbacks, so each read gives
    // the current value rather than one captured now.
    if (!m_settingsViewModel) {
        SettingsOptions options;
        options.general.hookPort = [this] { return m_delegate.hookPort(); };
        options.general.hasTray = [this] { return !m_standalone; };
        m_settingsViewModel = std::make_unique<SettingsViewModel>(
            *m_settings, m_delegate.telegramService(), m_delegate.notificationService(), m_delegate.soundService(),
            m_delegate.updaterController(), *m_filePicker, std::move(options));
    }
    if (!m_settingsWindow) {
        m_settingsWindow = createWindow(QStringLiteral("SettingsWindow.qml"),
                                        {{QStringLiteral("viewModel"), QVariant::fromValue(m_settingsViewModel.get())}});
        if (m_settingsWindow)
            centreOnScreen(*m_settingsWindow);
    }
    if (!m_settingsWindow)
        return;
    // Beside a tray, the popover hides when settings open; a standalone sessions window stays
    // open.
    if (m_popoverWindow && !m_standalone)
        m_popoverWindow->hide();
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->requestActivate();
}
