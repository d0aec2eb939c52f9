import QtQuick
import Tov

// One of the two small buttons that stand in for the chat's stop control while it asks for confirmation:
// a rounded label on a light fill of its tint.
PlainButton {
    id: button

    property color tint: Theme.primary

    font.pixelSize: Theme.subheadline
    color: tint
    leftPadding: 8
    rightPadding: 8
    topPadding: 2
    bottomPadding: 2
    background: Rectangle {
        radius: 5
        color: Theme.withOpacity(button.tint, button.hovered ? 0.16 : 0.1)
    }
}
