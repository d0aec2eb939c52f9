import QtQuick
import Tov

// One of the two small buttons that stand in for the chat's stop control while it asks for confirmation:
// a rounded label on a light fill, red for the one that stops.
PlainButton {
    id: button

    property bool destructive: false

    font.pixelSize: Theme.subheadline
    color: destructive ? Theme.red : Theme.primary
    leftPadding: 8
    rightPadding: 8
    topPadding: 2
    bottomPadding: 2
    background: Rectangle {
        radius: 5
        color: button.destructive ? (button.hovered ? Theme.redTintStrong : Theme.redTint)
                                  : (button.hovered ? Theme.buttonFillHover : Theme.buttonFill)
    }
}
