import QtQuick
import QtQuick.Layouts
import Tov

// One display mode: its symbol, title and subtitle on a rounded card; the selected one is drawn in the
// desktop's accent and carries a check mark. The whole card is the choice; a screen reader hears one of a
// group of radio buttons, checked when selected. In its `group` the arrows choose, Space chooses, and
// Return is the window's default button's.
ChoiceButton {
    id: choice

    property bool selected: false
    property string subtitle

    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    focusRadius: 10
    checked: selected
    Accessible.description: subtitle

    contentItem: RowLayout {
        spacing: 12

        Item {
            implicitWidth: 24
            implicitHeight: 18
            SymbolIcon {
                anchors.centerIn: parent
                name: choice.symbol
                size: 18
                color: choice.selected ? Theme.accent : Theme.secondary
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            DataText {
                text: choice.text
                color: Theme.primary
                font.pixelSize: 13
                font.weight: Font.Medium
            }
            DataText {
                text: choice.subtitle
                color: Theme.secondary
                font.pixelSize: 11
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        SymbolIcon {
            objectName: "displayModeCheck"
            visible: choice.selected
            name: "checkmark.circle.fill"
            size: 16
            color: Theme.accent
        }
    }

    background: Rectangle {
        radius: 10
        color: choice.selected ? Theme.accentTint : Theme.fillFaint
        border.width: 1
        border.color: choice.selected ? Theme.accentEdge : Theme.border
    }
}
