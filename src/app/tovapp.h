#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <memory>

class AppDelegate;
class DictationService;
class FilePicker;
class MenuBarView;
class NotchViews;
class OnboardingViewModel;
class PendingPermissionStore;
class SessionActions;
class QQmlEngine;
class QSystemTrayIcon;
class Settings;
class SettingsViewModel;

// The application entry: the tray icon and its popover, the "Tovarine Setup" window and the "Tovarine
// Settings" window, the popover's session-action callbacks (each ending in the delegate's session actions), and the
// rule that opens setup once per run while it is incomplete. Without a tray host the popover is the
// sessions window, an ordinary window that closing hides; a tray host that appears later gets the icon,
// and the window is the popover from then on. The sessions window opens where the user left it, on the
// same screen while that screen is there (kept in the settings), else centred. Main thread only.
class TovApp : public QObject
{
    Q_OBJECT

public:
    // The delegate must have finished launching; it outlives the entry.
    explicit TovApp(AppDelegate& delegate, QObject* parent = nullptr);
    ~TovApp() override;

    // Shows the tray icon; without a tray host, opens the popover as the sessions window and watches for
    // a tray host to appear. While setup is incomplete the setup window opens too, centred on the screen.
    void start();

    // Someone asked to see Tov (its launcher, or Tov started again): the popover beside the tray icon, or
    // the sessions window, brought forward.
    void activate();

    // Opens (or brings forward) the settings window of the running entry; callable from anywhere.
    static void openSettings();

    // Gives a popover its session-action callbacks, each ending in the session actions by the session's id
    // (which look it up again), and the held requests' news. The notch's popover gets the same.
    static void supplySessionActions(MenuBarView& view, SessionActions& actions,
                                     PendingPermissionStore& pendingPermissions);

    MenuBarView& popover() const { return *m_popover; }
    QQuickWindow* popoverWindow() const { return m_popoverWindow; }
    QQuickWindow* setupWindow() const { return m_setupWindow; }
    QQuickWindow* settingsWindow() const { return m_settingsWindow; }
    QQmlEngine& engine() const { return *m_engine; }
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }
    // No tray host to show the icon: the popover is the sessions window.
    bool isStandalone() const { return m_standalone; }

    // The tray icon's click: shows the popover beside the icon, or hides it when it is shown.
    void togglePopover();
    void openSetupWindow();

private Q_SLOTS:
    // The setup wizard's last step: setup is complete, its window closes.
    void completeSetup();

private:
    QQuickWindow* createWindow(const QString& file, const QVariantMap& properties);
    void popoverShown();
    void showSettingsWindow();
    // Switches between the popover beside the tray icon and the sessions window, as the tray host comes.
    void setStandalone(bool standalone);
    void checkTrayHost();
    void showPopoverBesideIcon();
    // The sessions window where it was left, else centred on the screen.
    void placeSessionsWindow();
    // Keeps where the sessions window stands now, while it is the sessions window.
    void keepSessionsWindowPlace();

    AppDelegate& m_delegate;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<DictationService> m_dictation;
    std::unique_ptr<FilePicker> m_filePicker;
    std::unique_ptr<SettingsViewModel> m_settingsViewModel;
    std::unique_ptr<MenuBarView> m_popover;
    std::unique_ptr<NotchViews> m_notchViews;
    std::unique_ptr<OnboardingViewModel> m_onboarding;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QPointer<QQuickWindow> m_popoverWindow;
    QPointer<QQuickWindow> m_setupWindow;
    QPointer<QQuickWindow> m_settingsWindow;
    // Looks for a tray host every two seconds while there is none.
    QTimer m_trayHostCheck;
    // A moved sessions window is kept once it rests, not at every step of a drag.
    QTimer m_keepPlace;
    bool m_standalone = false;
    bool m_didTriggerOnboarding = false;
};
