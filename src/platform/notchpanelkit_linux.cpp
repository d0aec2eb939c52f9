/*
 * Lists screens as notch displays and creates the Linux notch panels. Camera housings come only
 * from setCameraHousing, kept by screen name and read back by displays(). setUpWindow and adopt
 * are helpers the panel uses to style its window and put views into it.
 */
#include "platform/notchpanelkit_linux.h"

#include "platform/notchpanel_linux.h"
#include "platform/notchpeekpanel_linux.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

QList<NotchDisplay> LinuxNotchPanelKit::displays() const
{
    QList<NotchDisplay> list;
    for (QScreen* screen : QGuiApplication::screens()) {
        NotchDisplay display{screen, screen->name(), screen->geometry()};
        // A screen never given a housing yields an empty size, so that display keeps a zero top
        // inset and no housing.
        const QSize housing = m_housings.value(screen->name());
        if (!housing.isEmpty()) {
            display.topInset = housing.height();
            display.housingWidth = housing.width();
        }
        list.append(display);
    }
    return list;
}

std::unique_ptr<NotchPanel> LinuxNotchPanelKit::createPanel(NotchPanelViews views)
{
    return std::make_unique<LinuxNotchPanel>(std::move(views));
}

std::unique_ptr<NotchPeekPanel> LinuxNotchPanelKit::createPeekPanel(const NotchDisplay& display, const QRect& frame,
                                                                    NotchViewBuilder card)
{
    return std::make_unique<LinuxNotchPeekPanel>(display, frame, std::move(card));
}

void LinuxNotchPanelKit::setCameraHousing(const QString& screenName, QSize housing)
{
    m_housings.insert(screenName, housing);
}

void LinuxNotchPanelKit::setUpWindow(QQuickWindow& window, bool takesFocus)
{
    // A frameless, always-on-top tool window without a drop shadow; it refuses focus unless
    // takesFocus, as for the expanded popover.
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint
                    | (takesFocus ? Qt::WindowFlags() : Qt::WindowDoesNotAcceptFocus));
    // Mapped without a user time, so the window manager does not hand it the focus.
    window.setProperty("_q_showWithoutActivating", !takesFocus);
    window.setColor(Qt::transparent);
}

void LinuxNotchPanelKit::adopt(QQuickWindow& window, QQuickItem* item)
{
    if (!item)
        return;
    // The window becomes the item's QObject parent, so deleting the window deletes the item, and
    // its content item the visual parent.
    item->setParent(&window);
    item->setParentItem(window.contentItem());
}
