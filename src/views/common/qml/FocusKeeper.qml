import QtQuick
import QtQuick.Controls
import Tov

// Keeps the keyboard of its window on a control a user can see and press: never on nothing (a window that
// opens, a screen that comes, a menu that closes), and never on a control that was hidden or disabled
// while it had the keyboard. The view that holds it says where the keyboard goes first, in `takeFocus`
// (the screen's first control). Otherwise the keyboard goes back to the control that had it last, and
// from a control that vanished to its neighbour in the Tab order; a control disabled for a while (a
// button waiting for a check) gets it back when it is enabled again, unless the user moved on meanwhile.
// A pop-up (a menu, a picker's list) keeps
// the keyboard while it is open. An item that holds the keyboard without being a Tab stop (a status that
// stands in for a control while it works) says so with `property bool keepsKeyboard: true`.
Item {
    id: keeper

    // Gives the keyboard to the view's first control.
    property var takeFocus: function() {}
    // The control that had the keyboard last.
    property Item lastControl: null
    // A control disabled while it had the keyboard, and the neighbour that holds it meanwhile.
    property Item waitingControl: null
    property Item holdingControl: null
    readonly property Item focused: Window.activeFocusItem
    readonly property bool windowActive: Window.active
    // Whether what has the keyboard can be seen and pressed, and whether the control waiting for it
    // can be again.
    readonly property bool focusedUsable: focused !== null && focused.visible && focused.enabled
                                          && focused.width > 0 && focused.height > 0
    readonly property bool waitingUsable: waitingControl !== null && waitingControl.enabled

    visible: false

    function isControl(item) {
        return item !== null && item.visible && item.enabled && item.width > 0 && item.height > 0
            && (item.activeFocusOnTab || item.keepsKeyboard === true)
    }
    function inPopup(item) {
        for (let ancestor = item; ancestor; ancestor = ancestor.parent) {
            if (ancestor === keeper.Overlay.overlay)
                return true
        }
        return false
    }
    // The control that waited has the keyboard again, unless the user moved it meanwhile.
    function giveBack() {
        const control = keeper.waitingControl
        if (!control || !control.enabled)
            return
        keeper.waitingControl = null
        if (keeper.holdingControl && keeper.holdingControl.activeFocus && keeper.isControl(control))
            control.forceActiveFocus()
    }
    function check() {
        const window = keeper.Window.window
        if (!window || !window.active)
            return
        const item = window.activeFocusItem
        if (item && inPopup(item))
            return
        if (isControl(item)) {
            lastControl = item
            if (item !== holdingControl)
                waitingControl = null
            return
        }
        const last = lastControl
        if (isControl(last)) {
            last.forceActiveFocus()
            return
        }
        // The control that had the keyboard vanished: its neighbour, where there is one.
        const neighbour = last ? last.nextItemInFocusChain(true) : null
        if (isControl(neighbour) && !inPopup(neighbour)) {
            if (last.visible && !last.enabled) {
                waitingControl = last
                holdingControl = neighbour
            }
            neighbour.forceActiveFocus()
            return
        }
        keeper.takeFocus()
    }

    onFocusedChanged: Qt.callLater(keeper.check)
    onFocusedUsableChanged: Qt.callLater(keeper.check)
    onWaitingUsableChanged: if (waitingUsable) Qt.callLater(keeper.giveBack)
    onWindowActiveChanged: Qt.callLater(keeper.check)
    Component.onCompleted: Qt.callLater(keeper.check)
}
