import QtQuick
import Tov

// Scrolls a page so that the control with the keyboard is in sight: Tab onto a control below (or above)
// the visible part brings it in, with a small margin. Put one in the flickable whose content holds the
// controls.
Item {
    id: scroller

    required property Flickable flickable
    readonly property Item focused: Window.activeFocusItem

    visible: false

    function reveal() {
        const item = scroller.focused
        const view = scroller.flickable
        if (!item || !view)
            return
        let inside = false
        for (let ancestor = item.parent; ancestor && !inside; ancestor = ancestor.parent)
            inside = ancestor === view.contentItem
        if (!inside)
            return
        const margin = 8
        const top = item.mapToItem(view.contentItem, 0, 0).y - margin
        const bottom = top + item.height + 2 * margin
        const lowest = Math.max(0, view.contentHeight - view.height)
        if (top < view.contentY)
            view.contentY = Math.max(0, top)
        else if (bottom > view.contentY + view.height)
            view.contentY = Math.min(lowest, bottom - view.height)
    }

    onFocusedChanged: Qt.callLater(scroller.reveal)
}
