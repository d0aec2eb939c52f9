/*
 * Registers, once per process, an accessibility factory that puts TextEditWithRuns around the
 * interface of each object wrapped under the name "QQuickTextEdit". TextEditWithRuns forwards
 * every text-interface call to the text interface of quick(), except attributes(). attributes()
 * reports one run over the whole text with no attributes in it. Requests for any other interface
 * type go to WrappedQuickInterface.
 */
#include "views/common/accessibletext.h"

#include "views/common/wrappedquickinterface.h"

#include <QAccessible>
#include <QObject>

namespace {

// Qt Quick's own interface for a text edit, whose text interface answers attributes with one run.
class TextEditWithRuns : public WrappedQuickInterface, public QAccessibleTextInterface
{
public:
    using WrappedQuickInterface::WrappedQuickInterface;

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The text interface is offered only when the wrapped interface has one, so the forwarding
        // members below are reached only through a non-null quickText(); otherwise Qt gets
        // nullptr.
        if (type == QAccessible::TextInterface)
            return quickText() ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
        return WrappedQuickInterface::interface_cast(type);
    }

    // The offset is ignored: for a 12-character text every offset gets the run (0, 12), and an
    // empty text gets (0, 0). The empty string says the run carries no attributes.
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    void selection(int index, int* startOffset, int* endOffset) const override
    {
        quickText()->selection(index, startOffset, endOffset);
    }
    int selectionCount() const override { return quickText()->selectionCount(); }
    void addSelection(int startOffset, int endOffset) override { quickText()->addSelection(startOffset, endOffset); }
    void removeSelection(int index) override { quickText()->removeSelection(index); }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        quickText()->setSelection(index, startOffset, endOffset);
    }
    int cursorPosition() const override { return quickText()->cursorPosition(); }
    void setCursorPosition(int position) override { quickText()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override { return quickText()->text(startOffset, endOffset); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override
    {
        return quickText()->textBeforeOffset(offset, boundary, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override
    {
        return quickText()->textAfterOffset(offset, boundary, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override
    {
        return quickText()->textAtOffset(offset, boundary, startOffset, endOffset);
    }
    int characterCount() const override { return quickText()->characterCount(); }
    QRect characterRect(int offset) const override { return quickText()->characterRect(offset); }
    int offsetAtPoint(const QPoint& point) const override { return quickText()->offsetAtPoint(point); }
    void scrollToSubstring(int startIndex, int endIndex) override { quickText()->scrollToSubstring(startIndex, endIndex); }

private:
    // Looked up afresh on every call rather than stored, so each call reaches whatever text
    // interface quick() returns at that moment.
    QAccessibleTextInterface* quickText() const { return quick()->textInterface(); }
};

QAccessibleInterface* textEditFactory(const QString&, QObject* object)
{
    return WrappedQuickInterface::wrap<TextEditWithRuns>(object, "QQuickTextEdit");
}

} // namespace

void AccessibleText::install()
{
    // A function-local static initialises once, even across threads, so calling install() again
    // does not add the factory a second time.
    static const bool installed = [] {
        QAccessible::installFactory(textEditFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
