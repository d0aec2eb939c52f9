import QtQuick
import QtQuick.Layouts
import Tov

// One permission mode in the mode chooser's list: its symbol, label and description, and a check mark in
// the desktop's accent on the chosen one. A warning mode (bypass) is drawn in red. A screen reader hears
// one of a group of radio buttons, checked when chosen; Space or Return picks one.
ChoiceButton {
    id: row

    property string mode
    property string label
    property string description
    property bool isWarning: false
    property bool selected: false

    objectName: "permissionModeRow"
    text: label
    checked: selected
    Accessible.description: description
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6

    background: RowHighlight {
        lit: row.hovered
        duration: 100
    }
    contentItem: RowLayout {
        spacing: 8

        Item {
            implicitWidth: 16
            implicitHeight: modeSymbol.implicitHeight
            SymbolIcon {
                id: modeSymbol
                anchors.centerIn: parent
                name: row.symbol
                size: 11
                color: row.isWarning ? Theme.red : Theme.secondary
            }
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true

            DataText {
                text: row.label
                font.pixelSize: Theme.callout
                font.weight: Font.Medium
                color: row.isWarning ? Theme.red : Theme.primary
                Layout.fillWidth: true
            }
            DataText {
                text: row.description
                font.pixelSize: Theme.caption
                color: Theme.tertiary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        SymbolIcon {
            objectName: "modeCheckmark"
            visible: row.selected
            name: "checkmark"
            size: 10
            color: Theme.accent
        }
    }
}
