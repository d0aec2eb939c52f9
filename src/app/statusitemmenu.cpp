/*
 * Builds the tray's right-click menu once and attaches it to a tray icon; its two choosable
 * entries forward to the class's signals.
 */
#include "app/statusitemmenu.h"

#include "core/debuglog.h"
#include "platform/updater.h"

#include <QSystemTrayIcon>

StatusItemMenu::StatusItemMenu(QObject* parent)
    : QObject(parent)
{
    m_menu.addAction(QStringLiteral("Show Tovarine"), this, &StatusItemMenu::showAppTriggered);
    m_menu.addSeparator();
    // The label comes from Updater and the entry is disabled, so it informs but cannot be chosen.
    m_menu.addAction(Updater::doesNotUpdateItself())->setEnabled(false);
    m_menu.addSeparator();
    QAction* quit = m_menu.addAction(QStringLiteral("Quit Tovarine"), this, &StatusItemMenu::quitTriggered);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

bool StatusItemMenu::install(QSystemTrayIcon* trayIcon)
{
    if (!trayIcon || !QSystemTrayIcon::isSystemTrayAvailable()) {
        appendDebugLog(QStringLiteral("Could not find status item button for right-click menu"));
        return false;
    }
    trayIcon->setContextMenu(&m_menu);
    return true;
}
