import QtQuick
import QtQuick.Templates as T
import Tov

// One choice of several (a display mode, a permission mode): a screen reader hears one of a group of
// radio buttons, checked while `checked`. It is marked by the chosen value alone: a press never checks or
// unchecks it by itself (its owner binds `checked`), so a second press keeps it chosen. Space presses it,
// and so do a screen reader's press and toggle; a ring in the accent colour shows it has the keyboard,
// `focusRadius` as round as its shape. It draws the rest itself: content and background.
//
// Given its `group` (the Repeater that makes the choices), it behaves as the desktop's radio groups do: the
// group is one stop of Tab, the chosen choice (`tabStop`, which its owner sets where none is chosen); Up
// and Left choose the choice before, Down and Right the one after, and give it the keyboard.
T.RadioButton {
    id: choice

    property string symbol
    property real focusRadius: 4
    property Repeater group: null
    property bool tabStop: checked

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    checkable: false
    autoExclusive: false
    hoverEnabled: true
    padding: 0
    opacity: enabled ? 1 : 0.4
    indicator: null
    // A choice stays a stop of Tab while it has the keyboard (the arrows check another before they hand
    // it the keyboard): Qt refuses to change that of the control that has it.
    focusPolicy: !group || tabStop || activeFocus ? Qt.StrongFocus : Qt.ClickFocus

    Accessible.name: text
    Accessible.onPressAction: choice.clicked()
    Accessible.onToggleAction: choice.clicked()

    function move(event, step) {
        if (!choice.group) {
            event.accepted = false
            return
        }
        for (let at = 0; at < choice.group.count; ++at) {
            if (choice.group.itemAt(at) !== choice)
                continue
            const next = choice.group.itemAt(at + step)
            if (next && next.enabled) {
                next.clicked()
                next.forceActiveFocus(Qt.TabFocusReason)
            }
            return
        }
    }
    Keys.onUpPressed: event => choice.move(event, -1)
    Keys.onLeftPressed: event => choice.move(event, -1)
    Keys.onDownPressed: event => choice.move(event, 1)
    Keys.onRightPressed: event => choice.move(event, 1)

    FocusRing {
        inset: -2
        radius: choice.focusRadius + 2
    }
}
