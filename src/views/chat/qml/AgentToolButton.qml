import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// One agent tool of the project page's Agent row: its symbol and name, drawn in the desktop's accent and
// with a check mark while chosen; a screen reader hears one of a group of radio buttons, checked while
// chosen. A tool that cannot be launched yet carries a "soon" badge, is drawn faint and ignores presses
// (give it enabled: false). Space, Return and Enter choose it.
ChoiceButton {
    id: button

    property string badge
    property bool selected: false
    readonly property color tint: selected ? Theme.primary : badge === "" ? Theme.secondary : Theme.tertiary

    objectName: "agentToolButton"
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    // Disabled tools have their own faint look.
    opacity: 1
    checked: selected
    font.pixelSize: Theme.body
    focusRadius: 8
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    background: Rectangle {
        radius: 8
        color: button.selected ? Theme.accentTint : button.hovered ? Theme.fillHover : "transparent"
        border.width: 1
        border.color: button.selected ? Theme.accentEdge : Theme.border

        Behavior on color {
            ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
        }
    }
    contentItem: RowLayout {
        spacing: 6

        SymbolIcon {
            name: button.symbol
            size: 12
            color: button.tint
        }
        DataText {
            text: button.text
            font.pixelSize: Theme.callout
            font.weight: Font.Medium
            color: button.tint
        }
        SymbolIcon {
            objectName: "agentToolCheck"
            visible: button.selected
            name: "checkmark"
            size: 10
            color: Theme.accent
        }
        Label {
            visible: button.badge !== ""
            text: button.badge
            textFormat: Text.PlainText
            font.pixelSize: 9
            font.weight: Font.Medium
            font.family: Theme.monospaceFamily
            color: Theme.tertiary
            leftPadding: 4
            rightPadding: 4
            topPadding: 1
            bottomPadding: 1
            background: Rectangle {
                radius: height / 2
                color: Theme.fillHover
            }
        }
    }
}
