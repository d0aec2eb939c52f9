import QtQuick
import Tov

// The rounded fill behind a clickable row of the popover's lists and pages: shown while `lit` (the row is
// under the pointer or highlighted from the keyboard), clear otherwise, fading in and out.
Rectangle {
    id: highlight

    property bool lit: false
    property int duration: 120

    radius: 6
    color: lit ? Theme.fillHover : "transparent"

    Behavior on color {
        ColorAnimation { duration: highlight.duration; easing.type: Easing.InOutQuad }
    }
}
