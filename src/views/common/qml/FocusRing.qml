import QtQuick
import Tov

// The ring that shows which control has the keyboard: a line in the accent colour around its parent,
// shown while `shown` (its parent has the keyboard) once the user works with the keyboard, as the desktop
// shows it: a window opened or a control clicked with the pointer shows none. It draws `inset` inside its
// parent's edges: a negative inset draws it outside, as round as the control plus the gap.
Rectangle {
    id: ring

    property bool shown: parent ? parent.activeFocus : false
    property real inset: 1

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: inset
    visible: shown && KeyboardUse.active
    z: 100
    color: "transparent"
    radius: 6
    border.width: 2
    border.color: Theme.accent
}
