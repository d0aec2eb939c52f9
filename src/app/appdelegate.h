#pragma once

#include "app/displaymode.h"
#include "core/hookevent.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class ChildProcessRunner;
class Defaults;
class HTTPHookServer;
class HeldPromptWatch;
class NotchClock;
class NotchController;
class NotchPanelKit;
class NotchViewFactory;
class NotificationCenter;
class NotificationService;
class PendingPermissionStore;
class ProcessChecking;
class QSystemTrayIcon;
class SessionActions;
class SessionManager;
class SessionStoring;
class SoundPlayer;
class SoundService;
class StatusItemMenu;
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
    NotchPanelKit* notchPanelKit = nullptr;                 // the Linux notch windows
    NotchClock* notchClock = nullptr;                       // Qt's timers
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

    // Start-up: loads the sessions, wires the callbacks, starts the hook server and the periodic passes,
    // applies the display mode and follows its changes, and half a second later builds the status menu.
    void applicationDidFinishLaunching();
    // Shut-down, in order: hook server, held requests, Telegram polling, transcript reader, database,
    // notch panels, timers, display-mode observer. Runs once; the destructor runs it when nobody did.
    void applicationWillTerminate();

    // Every hook event from the hook server.
    void onEvent(const HookEvent& event);

    // The application entry's tray icon (the status item) and the notch's views, handed over once the
    // entry has made them, right after launching; the entry takes its views back (null) when it ends.
    // Without views the notch's panels stay empty.
    void setStatusItem(QSystemTrayIcon* statusItem);
    void setNotchViews(NotchViewFactory* views);

    // Display mode. At launch: a controller when the mode shows the notch. After every settings change: the
    // mode applied again when it differs from the last one applied (the first change always applies).
    void applyDisplayMode();
    void displayModeDidChange();
    // Shows or hides the status item; it stays shown while no display can show the notch's compact panel.
    void setStatusItemVisible(bool visible);
    // The status item's right-click menu, once, half a second after launch.
    void setupStatusItemMenu();
    // A notch controller on the registry with its services and ten actions, started; none when one exists.
    void setupNotchController();

    // The status menu's actions: the popover as a click on the status item opens it, the orderly quit.
    void showApp();
    void quitApp();

    // The application entry's way to show a session's held request whole, where it can be answered; the
    // notch's peek card and a notification's Review ask for it. Empty while no entry has set it.
    std::function<void(TovSession*)> showPermissionRequest;

    Defaults& defaults() const { return m_defaults; }
    HTTPHookServer& httpServer() const { return *m_httpServer; }
    // The port this Tov's hook is installed for: the one its hook server listens on, or, while it does not
    // listen (not yet, or the port is taken), the one it was started with.
    quint16 hookPort() const;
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
    NotchController* notchController() const { return m_notchController.get(); }
    NotchPanelKit& notchPanelKit() const { return m_notchPanelKit; }
    StatusItemMenu* statusItemMenu() const { return m_statusItemMenu.get(); }
    const std::optional<DisplayMode>& lastDisplayMode() const { return m_displayModeTracker.lastDisplayMode(); }

private:
    // The registry's needs-attention news.
    void needsAttention(TovSession* session, const HookEvent& event);
    // A desktop notification for each of the user notices not told yet.
    void tellNotices();
    // Some display has a camera housing, where the notch's compact panel can show.
    bool someDisplayShowsCompactPanel() const;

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
    const std::unique_ptr<HeldPromptWatch> m_heldPromptWatch;
    std::unique_ptr<TranscriptIndexerThread> m_transcriptIndexer;
    std::unique_ptr<TranscriptReader> m_transcriptReader;
    std::unique_ptr<Updater> m_updaterController;
    QTimer m_cleanupTimer;
    QTimer m_livenessTimer;
    const std::unique_ptr<NotchPanelKit> m_ownNotchPanelKit;
    NotchPanelKit& m_notchPanelKit;
    NotchClock& m_notchClock;
    NotchViewFactory* m_notchViews = nullptr;
    std::unique_ptr<NotchController> m_notchController;
    QPointer<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<StatusItemMenu> m_statusItemMenu;
    QMetaObject::Connection m_displayModeObserver;
    DisplayModeTracker m_displayModeTracker;
    bool m_toldStatusItemKept = false;
    QSet<QString> m_toldNotices;
    bool m_terminated = false;
};
