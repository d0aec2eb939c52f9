#pragma once

#include <QMenu>
#include <QObject>

class QSystemTrayIcon;

// The status item's right-click menu: "Show Tovarine", "Tovarine does not update itself on Linux" and "Quit
// Tovarine" (Ctrl+Q), with a separator between each. The middle entry stands where a check for updates
// would, and cannot be chosen: Tov on Linux has none to run. The menu is built once and stays for the
// whole run; each item that can be chosen tells its news by signal.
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
    void quitTriggered();

private:
    QMenu m_menu;
};
