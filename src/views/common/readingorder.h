#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Keeps the children of an item stacked in the order they stand on the screen, top to bottom, then left
// to right. A screen reader reads a window's items, and Tab walks them, in their stacking order; a list
// view stacks its delegates in the order it made them, which is not their order on the screen: a section's
// header comes after the section's first row, a row made while scrolling up comes after those below it,
// a row that moved keeps its place. Put one in a list view:
//
//     ListView { id: list; ReadingOrder { container: list.contentItem } }
//
// The children are re-stacked once, in the next turn of the event loop, after any of them moved, came or
// went. They must not overlap: the stacking order is also the painting order.
class ReadingOrder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* container READ container WRITE setContainer NOTIFY containerChanged)

public:
    explicit ReadingOrder(QObject* parent = nullptr);

    QQuickItem* container() const { return m_container; }
    void setContainer(QQuickItem* container);

Q_SIGNALS:
    void containerChanged();

private:
    void schedule();
    // Stacks the children in screen order now.
    void apply();
    void follow(QQuickItem* child);

    QPointer<QQuickItem> m_container;
    bool m_scheduled = false;
};
