/*
 * Re-stacks a container's children into screen order. setContainer watches the child list and each
 * child's position, and any change calls schedule, which queues a single apply on the event loop.
 * apply sorts by y, then x, and stacks each child after the one before it.
 */
#include "views/common/readingorder.h"

#include <QMetaObject>
#include <algorithm>

ReadingOrder::ReadingOrder(QObject* parent)
    : QObject(parent)
{
}

void ReadingOrder::setContainer(QQuickItem* container)
{
    if (m_container == container)
        return;
    if (m_container) {
        // Drops the connections made for the previous container and its children, so their changes
        // no longer schedule a pass.
        disconnect(m_container, nullptr, this, nullptr);
        for (QQuickItem* child : m_container->childItems())
            disconnect(child, nullptr, this, nullptr);
    }
    m_container = container;
    if (m_container) {
        connect(m_container, &QQuickItem::childrenChanged, this, [this] {
            for (QQuickItem* child : m_container->childItems())
                follow(child);
            schedule();
        });
        for (QQuickItem* child : m_container->childItems())
            follow(child);
        schedule();
    }
    emit containerChanged();
}

void ReadingOrder::follow(QQuickItem* child)
{
    // UniqueConnection lets childrenChanged call follow on every child again without doubling
    // connections.
    connect(child, &QQuickItem::yChanged, this, &ReadingOrder::schedule, Qt::UniqueConnection);
    connect(child, &QQuickItem::xChanged, this, &ReadingOrder::schedule, Qt::UniqueConnection);
}

void ReadingOrder::schedule()
{
    // While a pass is queued, further changes add nothing; apply clears the flag first.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &ReadingOrder::apply, Qt::QueuedConnection);
}

void ReadingOrder::apply()
{
    m_scheduled = false;
    if (!m_container)
        return;
    const QList<QQuickItem*> stacked = m_container->childItems();
    QList<QQuickItem*> placed = stacked;
    // stable_sort keeps the current stacking order for children at the same position.
    std::stable_sort(placed.begin(), placed.end(), [](const QQuickItem* a, const QQuickItem* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    // Already in screen order: nothing is re-stacked.
    if (placed == stacked)
        return;
    for (qsizetype i = 1; i < placed.size(); ++i)
        placed[i]->stackAfter(placed[i - 1]);
}
