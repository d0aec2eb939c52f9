#pragma once

#include "core/hookevent.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class ChildProcessRunner;
class Defaults;
class HTTPHookServer;
class NotificationCenter;
class NotificationService;
class PendingPermissionStore;
class ProcessChecking;
class SessionActions;
class SessionManager;
class SessionStoring;
class SoundPlayer;
class SoundService;
class TelegramService;
class TerminalBridge;
class TranscriptIndexerThread;
class TranscriptReader;
class TovSession;
class Updater;

// What a test replaces; every field left empty gets the real default.
struct AppDelegateOptions {
    quint16 port = 49152;
    Defaults* defaults = nullptr;                           // Defaults::standard()
    NotificationCenter* notificationCenter = nullptr;       // the session bus's notification service
    SoundPlayer* soundPlayer = nullptr;                     // SoundPlayer::shared()
    std::shared_ptr<SessionStoring> store;                  // "tov.db" in Tov's data folder
    std::shared_ptr<const ProcessChecking> processChecker;  // the live one
};

// The application delegate: owns one instance of every long-lived service for the whole run, creates
// them in a fixed order, wires their callbacks, starts the hook server and the periodic passes, routes
// every hook event, and stops everything in order at the end. What a user does to a session goes through
// its SessionActions.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    using Options = AppDelegateOptions;

    // Creates the services in order: hook server (not listening), pending-permission store (its sweep
    // runs at once), session registry with its store and process checker, notifications, Telegram
    // (which polls only once a bot token and a chat id are set), sounds, terminal bridge.
    explicit AppDelegate(Options options = Options(), QObject* parent = nullptr);
    ~AppDelegate() override;

    // Start-up: loads the sessions, wires the callbacks, starts the hook server and the periodic passes.
    void applicationDidFinishLaunching();
    // Shut-down, in order: hook server, held requests, Telegram polling, transcript reader, database,
    // timers. Runs once; the destructor runs it when nobody did.
    void applicationWillTerminate();

    // Every hook event from the hook server.
    void onEvent(const HookEvent& event);

    Defaults& defaults() const { return m_defaults; }
    HTTPHookServer& httpServer() const { return *m_httpServer; }
    PendingPermissionStore& pendingPermissions() const { return *m_pendingPermissions; }
    SessionManager& sessionManager() const { return *m_sessionManager; }
    NotificationService& notificationService() const { return *m_notificationService; }
    TelegramService& telegramService() const { return *m_telegramService; }
    SoundService& soundService() const { return *m_soundService; }
    TerminalBridge& terminalBridge() const { return *m_terminalBridge; }
    SessionActions& sessionActions() const { return *m_sessionActions; }
    TranscriptReader* transcriptReader() const { return m_transcriptReader.get(); }
    Updater* updaterController() const { return m_updaterController.get(); }
    bool hasLivenessTimer() const { return m_livenessTimer.isActive(); }
    bool hasCleanupTimer() const { return m_cleanupTimer.isActive(); }

private:
    // The registry's needs-attention news.
    void needsAttention(TovSession* session, const HookEvent& event);

    Defaults& m_defaults;
    const std::unique_ptr<HTTPHookServer> m_httpServer;
    const std::unique_ptr<PendingPermissionStore> m_pendingPermissions;
    const std::shared_ptr<SessionStoring> m_sessionStore;
    const std::unique_ptr<SessionManager> m_sessionManager;
    const std::unique_ptr<NotificationCenter> m_ownNotificationCenter;
    const std::unique_ptr<NotificationService> m_notificationService;
    const std::unique_ptr<TelegramService> m_telegramService;
    const std::unique_ptr<SoundService> m_soundService;
    const std::unique_ptr<ChildProcessRunner> m_scriptRunner;
    const std::unique_ptr<TerminalBridge> m_terminalBridge;
    const std::unique_ptr<SessionActions> m_sessionActions;
    std::unique_ptr<TranscriptIndexerThread> m_transcriptIndexer;
    std::unique_ptr<TranscriptReader> m_transcriptReader;
    std::unique_ptr<Updater> m_updaterController;
    QTimer m_cleanupTimer;
    QTimer m_livenessTimer;
    bool m_terminated = false;
};
