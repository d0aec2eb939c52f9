#include "views/common/accessiblecombobox.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QObject>
#include <QVariant>

namespace {

// Qt Quick's own interface for the combo box, with the shown text added as a text interface. Qt Quick's
// interface is made (and kept in Qt's cache of interfaces) first, then this one takes its place there:
// it answers for the combo box from then on and lets Qt Quick's go when it goes itself.
class ComboBoxWithText : public QAccessibleInterface, public QAccessibleTextInterface
{
public:
    explicit ComboBoxWithText(QAccessibleInterface* quick) : m_quick(quick) {}
    ~ComboBoxWithText() override { QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_quick)); }

    bool isValid() const override { return m_quick->isValid(); }
    QObject* object() const override { return m_quick->object(); }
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
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return m_quick->interface_cast(type);
    }

    // The text: what the combo box shows, read-only, without a caret or a selection.
    QString text(int startOffset, int endOffset) const override
    {
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shown().size()); }
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        // One run over the whole text: a reader that builds its lines from the runs finds the text in one.
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}

private:
    QString shown() const
    {
        const QObject* comboBox = object();
        return comboBox ? comboBox->property("displayText").toString() : QString();
    }

    QAccessibleInterface* m_quick;
};

// Set while Qt Quick's own interface of a combo box is being made, so that this factory leaves it to Qt.
bool makingQuickInterface = false;

QAccessibleInterface* comboBoxFactory(const QString&, QObject* object)
{
    if (makingQuickInterface || !object || !object->inherits("QQuickComboBox"))
        return nullptr;
    makingQuickInterface = true;
    QAccessibleInterface* quick = QAccessible::queryAccessibleInterface(object);
    makingQuickInterface = false;
    return quick ? new ComboBoxWithText(quick) : nullptr;
}

} // namespace

void AccessibleComboBox::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(comboBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
