/*
 * Sends one accessibility event, Focus or ObjectShow, for an item through send. send does nothing
 * for a null or hidden item, or while no assistive tool is active.
 */
#include "views/common/screenreadernews.h"

#include <QAccessible>
#include <QQuickItem>

namespace {

void send(QQuickItem* item, QAccessible::Event type)
{
    if (!item || !QAccessible::isActive() || !item->isVisible())
        return;
    QAccessibleEvent event(item, type);
    QAccessible::updateAccessibility(&event);
}

} // namespace

ScreenReaderNews::ScreenReaderNews(QObject* parent) : QObject(parent) {}

void ScreenReaderNews::focusMovedTo(QQuickItem* item)
{
    send(item, QAccessible::Focus);
}

void ScreenReaderNews::shown(QQuickItem* item)
{
    send(item, QAccessible::ObjectShow);
}
