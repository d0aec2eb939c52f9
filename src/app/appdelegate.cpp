#include "app/appdelegate.h"

#include "app/statusitemmenu.h"
#include "app/tovapp.h"
#include "attention/notchcontroller.h"
#include "attention/notchviewmodel.h"
#include "attention/notificationservice.h"
#include "attention/soundservice.h"
#include "platform/childprocessrunner.h"
#include "control/heldpromptwatch.h"
#include "control/sessionactions.h"
#include "control/telegramservice.h"
#include "control/terminalbridge.h"
#include "core/debuglog.h"
#include "core/usernotices.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "platform/processchecker.h"
#include "platform/defaults.h"
#include "platform/notchpanelkit_linux.h"
#include "platform/notifications_dbus.h"
#include "platform/runningapplications.h"
#include "platform/settings.h"
#include "platform/soundplayer.h"
#include "platform/updater.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "sessions/transcriptindexer.h"
#include "sessions/transcriptreader.h"
#include "sessions/tovsession.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

namespace {

std::shared_ptr<const ProcessChecking> checkerOf(const AppDelegate::Options& options)
{
    return options.processChecker ? options.processChecker : LiveProcessChecker::shared();
}

QString eventLine(const HookEvent& event)
{
    return QStringLiteral("onEvent fired: ") + rawValue(event.effectiveType())
           + QStringLiteral(" session=") + event.sessionID;
}

} // namespace

AppDelegate::AppDelegate(Options options, QObject* parent)
    : QObject(parent)
    , m_defaults(options.defaults ? *options.defaults : Defaults::standard())
    , m_httpServer(std::make_unique<HTTPHookServer>(options.port))
    , m_pendingPermissions(std::make_unique<PendingPermissionStore>())
    , m_sessionStore(options.store ? options.store : std::make_shared<SessionStore>())
    , m_sessionManager(std::make_unique<SessionManager>(m_sessionStore, checkerOf(options)))
    , m_ownNotificationCenter(options.notificationCenter ? nullptr : std::make_unique<DBusNotificationCenter>())
    , m_notificationService(std::make_unique<NotificationService>(
          options.notificationCenter ? *options.notificationCenter : *m_ownNotificationCenter, m_defaults))
    , m_telegramService(std::make_unique<TelegramService>())
    , m_soundService(std::make_unique<SoundService>(
          m_defaults, options.soundPlayer ? *options.soundPlayer : SoundPlayer::shared()))
    , m_scriptRunner(std::make_unique<ChildProcessRunner>())
    , m_terminalBridge(std::make_unique<TerminalBridge>(
          m_defaults.stringValue(Settings::pythonPathKey).value_or(Settings::defaultPythonPath),
          *m_scriptRunner, RunningApplications::system()))
    , m_sessionActions(std::make_unique<SessionActions>(*m_sessionManager, *m_pendingPermissions, *m_terminalBridge))
    , m_heldPromptWatch(std::make_unique<HeldPromptWatch>(*m_pendingPermissions, *m_sessionManager, *m_terminalBridge))
    , m_ownNotchPanelKit(options.notchPanelKit ? nullptr : std::make_unique<LinuxNotchPanelKit>())
    , m_notchPanelKit(options.notchPanelKit ? *options.notchPanelKit : *m_ownNotchPanelKit)
    , m_notchClock(options.notchClock ? *options.notchClock : NotchClock::system())
{
    m_livenessTimer.setInterval(10'000);
    m_cleanupTimer.setInterval(300'000);
    m_sessionManager->followHeldRequests(*m_pendingPermissions);
    m_terminalBridge->findClaudeWith(m_defaults);
    // A notification's Allow and Deny stand only while the request they answer is held.
    connect(m_sessionManager.get(), &SessionManager::sessionChanged, m_notificationService.get(),
            [this](TovSession* session) { m_notificationService->withdrawAnswered(*session); });
    connect(m_pendingPermissions.get(), &PendingPermissionStore::sessionPendingChanged, m_notificationService.get(),
            [this](const QString& sessionID) {
                if (TovSession* session = m_sessionManager->findSession(sessionID))
                    m_notificationService->withdrawAnswered(*session);
            });
}

AppDelegate::~AppDelegate()
{
    // A delegate that goes without the application's termination (tests, benchmarks) still stops in order.
    applicationWillTerminate();
}

quint16 AppDelegate::hookPort() const
{
    const quint16 listening = m_httpServer->listeningPort();
    return listening != 0 ? listening : m_httpServer->port();
}

void AppDelegate::applicationDidFinishLaunching()
{
    appendDebugLog(QStringLiteral("applicationDidFinishLaunching started"));

    m_updaterController = std::make_unique<Updater>();
    m_updaterController->start();

    m_sessionManager->loadSessions();
    // The work over the whole store (its prune, its catch-up indexing) and the back-fill run beside the hook
    // server, which listens without waiting for them.
    // The sessions just loaded are alive: their rows stay, however old.
    m_transcriptIndexer = std::make_unique<TranscriptIndexerThread>(
        m_sessionStore, m_defaults, [inUse = m_sessionManager->storedSessionsInUse()](SessionStoring& store) {
            SessionManager::tidyStore(store, inUse);
        });
    m_transcriptIndexer->start();

    // Every handler is in place before the server starts, so the first event already finds it.
    const QPointer<AppDelegate> self(this);
    m_httpServer->setOnPermissionRequest([self](const HookEvent& event, std::shared_ptr<TcpConnection> connection) {
        if (self)
            self->m_pendingPermissions->add(event, std::move(connection));
    });
    m_httpServer->setOnEventReceived([self](const HookEvent& event) {
        if (self)
            self->onEvent(event);
        else
            appendDebugLog(eventLine(event));
    });
    // Events that reached the main thread together are stored in one transaction before they are answered.
    m_httpServer->setOnBatch(
        [self] {
            if (self)
                self->m_sessionManager->beginBatch();
        },
        [self] {
            if (self)
                self->m_sessionManager->endBatch();
        });
    connect(m_sessionManager.get(), &SessionManager::needsAttention, this, &AppDelegate::needsAttention,
            Qt::UniqueConnection);
    const QPointer<SessionActions> actions(m_sessionActions.get());
    m_notificationService->setup(
        [actions](const QString& id) {
            if (actions)
                actions->focusSession(id);
        },
        [actions](const QString& id, const QUuid& requestID) {
            if (actions)
                actions->allowRequest(id, requestID);
        },
        [actions](const QString& id, const QUuid& requestID) {
            if (actions)
                actions->denyRequest(id, requestID);
        },
        // Review: the request whole, on the session's chat page.
        [self = QPointer<AppDelegate>(this)](const QString& id) {
            if (!self || !self->showPermissionRequest)
                return;
            if (TovSession* session = self->m_sessionManager->findSession(id))
                self->showPermissionRequest(session);
        });

    // What Tov set aside on its own (its database, its settings, its log), at start-up and later, is told once.
    connect(&UserNotices::shared(), &UserNotices::changed, this, &AppDelegate::tellNotices, Qt::UniqueConnection);
    tellNotices();

    try {
        m_httpServer->start();
        appendDebugLog(QStringLiteral("HTTP hook server started on port: ") + QString::number(m_httpServer->port()));
    } catch (const std::exception& error) {
        appendDebugLog(QStringLiteral("FAILED to start HTTP hook server: ") + QString::fromLocal8Bit(error.what()));
    }

    m_transcriptReader = std::make_unique<TranscriptReader>();
    m_transcriptReader->setSessionManager(m_sessionManager.get());
    m_transcriptReader->start(15.0);
    // A prompt declined in the terminal ends its hook, and no event follows: the registry has let go of the
    // request by now; the notch counts the session no longer, and the transcript, read at once, tells that
    // the agent was interrupted.
    // A prompt answered with "Yes" in the terminal leaves the screen while its hook stays open: the watch
    // lets go of the request, and the agent goes on.
    for (auto signal : {&PendingPermissionStore::abandoned, &PendingPermissionStore::answeredInTerminal}) {
        connect(m_pendingPermissions.get(), signal, this, [this] {
            if (m_notchController)
                m_notchController->sessionsChanged();
        });
        connect(m_pendingPermissions.get(), signal, m_transcriptReader.get(), &TranscriptReader::check);
    }

    connect(&m_livenessTimer, &QTimer::timeout, m_sessionManager.get(), &SessionManager::checkLiveness,
            Qt::UniqueConnection);
    connect(&m_cleanupTimer, &QTimer::timeout, m_sessionManager.get(), &SessionManager::cleanup,
            Qt::UniqueConnection);
    m_livenessTimer.start();
    m_cleanupTimer.start();

    applyDisplayMode();
    m_displayModeObserver = connect(&m_defaults, &Defaults::changed, this, &AppDelegate::displayModeDidChange,
                                    Qt::UniqueConnection);
    QTimer::singleShot(500, this, [this] {
        setupStatusItemMenu();
        if (!showsMenuBar(readDisplayMode(m_defaults)))
            setStatusItemVisible(false);
    });
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_httpServer->stop();
    m_pendingPermissions->cancelAll();
    m_httpServer->stopIoThreads();
    m_telegramService->cancelPolling();
    if (m_transcriptReader)
        m_transcriptReader->stop();
    // The back-fill ends after the transcript in hand, so the close never cuts one of its imports short.
    if (m_transcriptIndexer)
        m_transcriptIndexer->stop();
    m_sessionManager->closeStore();
    if (m_notchController)
        m_notchController->stop();
    m_livenessTimer.stop();
    m_cleanupTimer.stop();
    disconnect(m_displayModeObserver);
}

void AppDelegate::onEvent(const HookEvent& event)
{
    appendDebugLog(eventLine(event));

    // The interrupt rule depends on the state from before the event.
    const TovSession* before = m_sessionManager->findSession(event.sessionID);
    const bool neededPermission = before && before->state() == SessionState::needsPermission;

    m_sessionManager->handleEvent(event);
    m_soundService->handle(event, *m_sessionManager);
    if (m_notchController)
        m_notchController->sessionsChanged();

    // Held requests the agent no longer waits for are closed, so their hooks end at once: after its turn
    // ended or a new prompt began, and once the tool use a request asked for ran (answered in the terminal).
    const HookEventType type = event.effectiveType();
    if ((event.isInterrupt == true && neededPermission) || type == HookEventType::sessionEnd
        || type == HookEventType::taskCompleted || type == HookEventType::stop
        || type == HookEventType::userPromptSubmit)
        m_pendingPermissions->dismissAll(event.sessionID);
    else if (type == HookEventType::postToolUse || type == HookEventType::postToolUseFailure)
        m_pendingPermissions->dismissFinished(event);
}

void AppDelegate::tellNotices()
{
    // A notice withdrawn (its trouble ended) or read is told again should it come back.
    const QStringList listed = UserNotices::shared().all();
    m_toldNotices.intersect(QSet<QString>(listed.cbegin(), listed.cend()));
    for (const QString& notice : listed) {
        if (m_toldNotices.contains(notice))
            continue;
        m_toldNotices.insert(notice);
        m_notificationService->tell(notice);
    }
}

void AppDelegate::needsAttention(TovSession* session, const HookEvent& event)
{
    if (!session)
        return;
    m_notificationService->notify(*session, event);
    if (m_notchController)
        m_notchController->sessionStateChanged(session);
}

void AppDelegate::setStatusItem(QSystemTrayIcon* statusItem)
{
    m_statusItem = statusItem;
}

void AppDelegate::setNotchViews(NotchViewFactory* views)
{
    if (views == m_notchViews)
        return;
    m_notchViews = views;
    // The panels are built from the views: a notch that runs is built again with the new ones, and one
    // whose views go (the entry ends after shut-down) goes with them.
    if (!m_notchController)
        return;
    m_notchController->stop();
    m_notchController.reset();
    if (views && !m_terminated)
        setupNotchController();
}

void AppDelegate::applyDisplayMode()
{
    if (showsNotch(readDisplayMode(m_defaults)))
        setupNotchController();
}

void AppDelegate::displayModeDidChange()
{
    const DisplayMode mode = readDisplayMode(m_defaults);
    const DisplayModeChange change = m_displayModeTracker.settingsChanged(mode);
    if (change.stopNotch && m_notchController) {
        m_notchController->stop();
        m_notchController.reset();
    }
    if (change.startNotch)
        setupNotchController();
    if (change.setStatusItem)
        setStatusItemVisible(showsMenuBar(mode));
}

bool AppDelegate::someDisplayShowsCompactPanel() const
{
    const QList<NotchDisplay> displays = m_notchPanelKit.displays();
    return std::any_of(displays.cbegin(), displays.cend(),
                       [](const NotchDisplay& display) { return display.hasCameraHousing(); });
}

void AppDelegate::setStatusItemVisible(bool visible)
{
    if (!visible && !someDisplayShowsCompactPanel()) {
        // Hidden, it would leave no way to the popover: the compact panel it gives way to has no display.
        if (!m_toldStatusItemKept) {
            m_toldStatusItemKept = true;
            appendDebugLog(QStringLiteral("Status item kept visible: no display can show the notch's compact panel"));
        }
        visible = true;
    }
    if (m_statusItem)
        m_statusItem->setVisible(visible);
}

void AppDelegate::setupStatusItemMenu()
{
    if (m_statusItemMenu)
        return;
    auto menu = std::make_unique<StatusItemMenu>();
    if (!menu->install(m_statusItem))
        return;
    connect(menu.get(), &StatusItemMenu::showAppTriggered, this, &AppDelegate::showApp);
    connect(menu.get(), &StatusItemMenu::quitTriggered, this, &AppDelegate::quitApp);
    m_statusItemMenu = std::move(menu);
}

void AppDelegate::setupNotchController()
{
    if (m_notchController)
        return;
    auto controller = std::make_unique<NotchController>(*m_sessionManager, m_notchPanelKit, m_notchViews, m_notchClock);
    NotchViewModel& model = controller->notchViewModel();
    model.telegramService = m_telegramService.get();
    model.notificationService = m_notificationService.get();
    model.soundService = m_soundService.get();

    // Every action goes by the session's id, which the session actions look up again.
    const QPointer<SessionActions> actions(m_sessionActions.get());
    const auto byID = [actions](void (SessionActions::*action)(const QString&)) {
        return [actions, action](TovSession* session) {
            if (actions && session)
                (actions->*action)(session->id());
        };
    };
    model.onFocusSession = byID(&SessionActions::focusSession);
    model.onAllowSession = byID(&SessionActions::allowPermission);
    model.onDenySession = [actions](TovSession* session, bool andStop) {
        if (actions && session)
            actions->denyPermission(session->id(), andStop);
    };
    model.onAlwaysAllowSession = byID(&SessionActions::alwaysAllowPermission);
    model.hasAlwaysAllowSuggestions = [actions](TovSession* session) {
        return actions && session && actions->hasAlwaysAllowSuggestions(session->id());
    };
    model.onSendText = [actions](TovSession* session, const QString& text, TerminalBridge::Delivered delivered) {
        if (actions && session)
            actions->sendTextToSession(session->id(), text, std::move(delivered));
    };
    model.onAnswerQuestion = [actions](TovSession* session, int optionIndex) {
        if (actions && session)
            actions->answerQuestion(session->id(), optionIndex);
    };
    model.onKillSession = byID(&SessionActions::killSession);
    model.onShowPermissionRequest = [this](TovSession* session) {
        if (showPermissionRequest && session)
            showPermissionRequest(session);
    };
    model.onLaunchClaude = [actions](const QString& folder, const TerminalBridge::LaunchMode& mode,
                                     const AgentLaunchFlags& flags, std::shared_ptr<AgentLaunchWatch> watch) {
        if (actions)
            actions->launchClaude(folder, mode, flags, std::move(watch));
    };
    const QPointer<AppDelegate> self(this);
    model.openSettingsWindow = [self] {
        if (self && self->m_notchController)
            self->m_notchController->collapse();
        TovApp::openSettings();
    };

    controller->start();
    m_notchController = std::move(controller);
}

void AppDelegate::showApp()
{
    // What a left click on the status item does.
    if (m_statusItem)
        Q_EMIT m_statusItem->activated(QSystemTrayIcon::Trigger);
}

void AppDelegate::quitApp()
{
    QCoreApplication::quit();
}
