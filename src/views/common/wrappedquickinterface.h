#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>

// Qt Quick's own accessible interface of an item, answering for the item in its place: Qt Quick's interface
// is made (and kept in Qt's cache of interfaces) first, then the wrapper takes its place there, answers
// for the item from then on, and lets Qt Quick's go when it goes itself. A subclass changes what it must
// and leaves the rest to Qt Quick's.
class WrappedQuickInterface : public QAccessibleInterface
{
public:
    explicit WrappedQuickInterface(QAccessibleInterface* quick)
        : m_quick(quick), m_quickId(QAccessible::uniqueId(quick)), m_object(quick->object())
    {
    }
    // By its id: when the application ends, Qt's cache deletes every interface it holds in any order, and
    // Qt Quick's may be gone first.
    ~WrappedQuickInterface() override { QAccessible::deleteAccessibleInterface(m_quickId); }

    bool isValid() const override { return m_quick->isValid(); }
    // Kept apart from Qt Quick's interface: the cache asks for it while deleting this one, which can be
    // after Qt Quick's is gone.
    QObject* object() const override { return m_object; }
    QWindow* window() const override { return m_quick->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return m_quick->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return m_quick->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return m_quick->childAt(x, y); }
    QAccessibleInterface* parent() const override { return m_quick->parent(); }
    QAccessibleInterface* child(int index) const override { return m_quick->child(index); }
    int childCount() const override { return m_quick->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return m_quick->indexOfChild(child); }
    QString text(QAccessible::Text kind) const override { return m_quick->text(kind); }
    void setText(QAccessible::Text kind, const QString& text) override { m_quick->setText(kind, text); }
    QRect rect() const override { return m_quick->rect(); }
    QAccessible::Role role() const override { return m_quick->role(); }
    QAccessible::State state() const override { return m_quick->state(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return m_quick->interface_cast(type); }

    // An accessibility factory's answer for an object of the class named (`className`, or one derived from
    // it): Qt Quick's interface wrapped in a `Wrapper`; null for any other object, and while Qt Quick's own
    // interface is being made, so that the factory leaves that to Qt.
    template<typename Wrapper>
    static QAccessibleInterface* wrap(QObject* object, const char* className)
    {
        static bool makingQuickInterface = false;
        if (makingQuickInterface || !object || !object->inherits(className))
            return nullptr;
        makingQuickInterface = true;
        QAccessibleInterface* quick = QAccessible::queryAccessibleInterface(object);
        makingQuickInterface = false;
        return quick ? new Wrapper(quick) : nullptr;
    }

protected:
    QAccessibleInterface* quick() const { return m_quick; }

private:
    QAccessibleInterface* m_quick;
    QAccessible::Id m_quickId;
    QPointer<QObject> m_object;
};
