import QtQuick
import QtQuick.Controls
import Tov

// A framed button of the setup window in one of three control sizes: "large" (the footer and the hook
// page's own Install button), "small" and "mini". A highlighted one is the default button, filled with the
// accent colour. Drawn in the theme's colours, so it follows the desktop's light or dark palette. Its
// accessible press clicks it, and so do Space, Return and Enter while it has the keyboard, which a ring in
// the accent colour shows.
Button {
    id: button

    property string size: "large"

    font.pixelSize: size === "large" ? Theme.body : size === "small" ? Theme.subheadline : Theme.caption
    horizontalPadding: size === "large" ? 14 : size === "small" ? 10 : 7
    verticalPadding: size === "large" ? 5 : size === "small" ? 3 : 1
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45

    Accessible.name: text
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    FocusRing {
        inset: -3
        radius: button.size === "mini" ? 6 : 8
    }

    contentItem: DataText {
        text: button.text
        font: button.font
        color: button.highlighted ? Theme.textOnAccent : Theme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: button.size === "large" ? 26 : button.size === "small" ? 20 : 16
        radius: button.size === "mini" ? 4 : 6
        color: button.highlighted
            ? (button.down ? Theme.accentFillPressed : Theme.accentFill)
            : (button.down ? Theme.buttonFillPressed : button.hovered ? Theme.buttonFillHover : Theme.buttonFill)
        border.width: button.highlighted ? 0 : 1
        border.color: Theme.border
    }
}
