#pragma once

#include <QMenu>
#include <QObject>

class QSystemTrayIcon;

// The status item's right-click menu: "Show Tovarine", "Check for Updates…" and "Quit Tovarine" (Ctrl+Q),
// with a separator between each. It is built once and stays for the whole run; each item tells its
// news by signal.
class StatusItemMenu : public QObject
{
    Q_OBJECT

public:
    explicit StatusItemMenu(QObject* parent = nullptr);

    QMenu& menu() { return m_menu; }

    // Makes the menu the tray icon's context menu. With no tray icon, or no tray host to show one, there
    // is no status item to attach to: logs so and returns false, and no right-click menu shows.
    bool install(QSystemTrayIcon* trayIcon);

Q_SIGNALS:
    void showAppTriggered();
    void checkForUpdatesTriggered();
    void quitTriggered();

private:
    QMenu m_menu;
};
