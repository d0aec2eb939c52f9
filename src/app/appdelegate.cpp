#include "app/appdelegate.h"

#include "attention/notificationservice.h"
#include "attention/soundservice.h"
#include "platform/childprocessrunner.h"
#include "control/sessionactions.h"
#include "control/telegramservice.h"
#include "control/terminalbridge.h"
#include "core/debuglog.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "platform/processchecker.h"
#include "platform/defaults.h"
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
{
    m_livenessTimer.setInterval(10'000);
    m_cleanupTimer.setInterval(300'000);
}

AppDelegate::~AppDelegate()
{
    // A delegate that goes without the application's termination (tests, benchmarks) still stops in order.
    applicationWillTerminate();
}

void AppDelegate::applicationDidFinishLaunching()
{
    appendDebugLog(QStringLiteral("applicationDidFinishLaunching started"));

    m_updaterController = std::make_unique<Updater>();
    m_updaterController->start();

    m_sessionManager->loadSessions();
    m_transcriptIndexer = std::make_unique<TranscriptIndexerThread>(m_sessionStore, m_defaults);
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
        [actions](const QString& id) {
            if (actions)
                actions->allowPermission(id);
        },
        [actions](const QString& id) {
            if (actions)
                actions->denyPermission(id, false);
        });

    try {
        m_httpServer->start();
        appendDebugLog(QStringLiteral("HTTP hook server started on port: ") + QString::number(m_httpServer->port()));
    } catch (const std::exception& error) {
        appendDebugLog(QStringLiteral("FAILED to start HTTP hook server: ") + QString::fromLocal8Bit(error.what()));
    }

    m_transcriptReader = std::make_unique<TranscriptReader>();
    m_transcriptReader->setSessionManager(m_sessionManager.get());
    m_transcriptReader->start(15.0);

    connect(&m_livenessTimer, &QTimer::timeout, m_sessionManager.get(), &SessionManager::checkLiveness,
            Qt::UniqueConnection);
    connect(&m_cleanupTimer, &QTimer::timeout, m_sessionManager.get(), &SessionManager::cleanup,
            Qt::UniqueConnection);
    m_livenessTimer.start();
    m_cleanupTimer.start();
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
    m_sessionManager->store().close();
    m_livenessTimer.stop();
    m_cleanupTimer.stop();
}

void AppDelegate::onEvent(const HookEvent& event)
{
    appendDebugLog(eventLine(event));

    // The interrupt rule depends on the state from before the event.
    const TovSession* before = m_sessionManager->findSession(event.sessionID);
    const bool neededPermission = before && before->state() == SessionState::needsPermission;

    m_sessionManager->handleEvent(event);
    m_soundService->handle(event, *m_sessionManager);

    const HookEventType type = event.effectiveType();
    if ((event.isInterrupt == true && neededPermission) || type == HookEventType::sessionEnd
        || type == HookEventType::taskCompleted)
        m_pendingPermissions->dismissAll(event.sessionID);
}

void AppDelegate::needsAttention(TovSession* session, const HookEvent& event)
{
    if (session)
        m_notificationService->notify(*session, event);
}
