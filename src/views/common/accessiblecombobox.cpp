#include "views/common/accessiblecombobox.h"

#include "views/common/wrappedquickinterface.h"

#include <QAccessible>
#include <QObject>
#include <QVariant>

namespace {

// Qt Quick's own interface for the combo box, with the shown text added as a text interface.
class ComboBoxWithText : public WrappedQuickInterface, public QAccessibleTextInterface
{
public:
    using WrappedQuickInterface::WrappedQuickInterface;

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return WrappedQuickInterface::interface_cast(type);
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
};

QAccessibleInterface* comboBoxFactory(const QString&, QObject* object)
{
    return WrappedQuickInterface::wrap<ComboBoxWithText>(object, "QQuickComboBox");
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
