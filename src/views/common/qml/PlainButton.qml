import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The plain button of every screen: an optional symbol and an optional text, no frame, the whole label
// clickable. Give it `help` when it shows only a symbol: that text is its tooltip and its accessible name.
// Its accessible press clicks it, as a pointer click does (a Controls button on its own reports the
// press and does nothing). A button with a label of its own sets contentItem and keeps the rest.
// From the keyboard, Space, Return and Enter press it, and a ring in the accent colour shows it has the
// keyboard, `focusRadius` as round as the button's own shape.
AbstractButton {
    id: button

    property string symbol
    property int symbolSize: Theme.body
    property color color: Theme.primary
    property string help
    property real focusRadius: 4

    hoverEnabled: true
    padding: 0
    spacing: 4
    font.pixelSize: Theme.body
    opacity: enabled ? 1 : 0.4

    Accessible.role: Accessible.Button
    Accessible.name: text !== "" ? text : help
    Accessible.description: text !== "" ? help : ""
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    FocusRing {
        inset: -2
        radius: button.focusRadius + 2
    }

    // Made only while it shows: lists hold many buttons.
    Loader {
        active: button.help !== "" && button.hovered
        sourceComponent: DataToolTip {
            parent: button
            text: button.help
            // Opened once made, so that its delay holds as for any tool tip.
            Component.onCompleted: open()
        }
    }

    contentItem: RowLayout {
        spacing: button.spacing

        SymbolIcon {
            visible: button.symbol !== ""
            name: button.symbol
            size: button.symbolSize
            color: button.color
            Layout.alignment: Qt.AlignVCenter
        }
        DataText {
            visible: button.text !== ""
            text: button.text
            font: button.font
            color: button.color
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
