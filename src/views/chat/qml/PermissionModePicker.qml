import QtQuick
import QtQuick.Layouts
import Tov

// The project page's permission-mode chooser: a header showing the chosen mode, which opens and closes
// the list of all four modes; picking one chooses it and closes the list. The page's view model holds
// the choice and whether the list is open.
ColumnLayout {
    id: picker

    required property ProjectDetailViewModel page

    objectName: "permissionModePicker"
    spacing: 4

    PlainButton {
        id: header

        objectName: "modePickerHeader"
        text: picker.page.selectedMode.label
        help: qsTr("Permission mode")
        leftPadding: 10
        rightPadding: 10
        topPadding: 8
        bottomPadding: 8
        Layout.fillWidth: true

        background: Rectangle {
            radius: 8
            color: Theme.fillFaint
            border.width: 1
            border.color: Theme.controlEdge
        }
        contentItem: RowLayout {
            spacing: 8

            Item {
                implicitWidth: 16
                implicitHeight: headerSymbol.implicitHeight
                SymbolIcon {
                    id: headerSymbol
                    objectName: "modeHeaderSymbol"
                    anchors.centerIn: parent
                    name: picker.page.selectedMode.symbol
                    size: 11
                    color: picker.page.selectedMode.isWarning ? Theme.red : Theme.secondary
                }
            }
            DataText {
                text: picker.page.selectedMode.label
                font.pixelSize: Theme.callout
                font.weight: Font.Medium
                color: Theme.primary
                Layout.fillWidth: true
            }
            SymbolIcon {
                name: "chevron.down"
                size: 9
                color: Theme.tertiary
                rotation: picker.page.isModePickerExpanded ? 180 : 0

                Behavior on rotation {
                    NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
                }
            }
        }
        onClicked: picker.page.toggleModePicker()
    }

    // The list unfolds and fades in, and folds away, in one ease-in-out change of 0.15 s.
    Rectangle {
        objectName: "modeList"
        Accessible.role: Accessible.Grouping
        Accessible.name: qsTr("Permission mode")
        visible: opacity > 0
        opacity: picker.page.isModePickerExpanded ? 1 : 0
        clip: true
        radius: 8
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.border
        implicitHeight: picker.page.isModePickerExpanded ? modes.implicitHeight + 8 : 0
        Layout.fillWidth: true

        Behavior on opacity {
            NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }
        Behavior on implicitHeight {
            NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }

        ColumnLayout {
            id: modes

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 4
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            spacing: 0

            Repeater {
                model: picker.page.permissionModes

                PermissionModeRow {
                    required property var modelData

                    mode: modelData.mode
                    label: modelData.label
                    description: modelData.description
                    symbol: modelData.symbol
                    isWarning: modelData.isWarning
                    selected: modelData.isSelected
                    Layout.fillWidth: true
                    onClicked: {
                        // The list folds away: the keyboard goes back to its header.
                        const fromKeyboard = activeFocus
                        picker.page.pickMode(mode)
                        if (fromKeyboard)
                            header.forceActiveFocus(Qt.TabFocusReason)
                    }
                }
            }
        }
    }
}
