import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// What the agent asks permission for, and the answers: the Deny menu (Deny, Deny & Stop), Always Allow
// while the request carries suggestions, and Allow, which reads "Done" once pressed until the session's
// state next changes.
Rectangle {
    id: card

    required property ChatViewModel viewModel

    objectName: "permissionCard"
    color: Theme.withOpacity(Theme.orange, 0.06)
    implicitHeight: content.implicitHeight + 20

    ColumnLayout {
        id: content

        x: 14
        y: 10
        width: card.width - 28
        spacing: 6

        RowLayout {
            spacing: 6
            Layout.fillWidth: true

            SymbolIcon {
                name: "exclamationmark.triangle.fill"
                size: Theme.caption
                color: Theme.orange
                Layout.alignment: Qt.AlignVCenter
            }
            DataText {
                objectName: "permissionTitle"
                text: card.viewModel.permissionTitle
                font.pixelSize: Theme.callout
                font.weight: Font.Medium
                color: Theme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }

        DataText {
            objectName: "permissionDetail"
            visible: card.viewModel.showsPermissionDetail
            text: card.viewModel.permissionDetail
            font.family: Theme.monospaceFamily
            font.pixelSize: Theme.subheadline
            color: Theme.secondary
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 2
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            PlainButton {
                id: denyButton

                objectName: "denyMenuButton"
                text: qsTr("Deny")
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.withOpacity(Theme.red, 0.8)
                onClicked: denyMenu.popup(denyButton, 0, denyButton.height)
                // The chevron says that Deny opens a menu.
                contentItem: RowLayout {
                    spacing: 3

                    DataText {
                        text: denyButton.text
                        font: denyButton.font
                        color: denyButton.color
                        Layout.alignment: Qt.AlignVCenter
                    }
                    SymbolIcon {
                        name: "chevron.down"
                        size: 8
                        color: denyButton.color
                        Layout.alignment: Qt.AlignVCenter
                    }
                }

                Menu {
                    id: denyMenu

                    objectName: "denyMenu"
                    MenuItem {
                        objectName: "denyItem"
                        text: qsTr("Deny")
                        onTriggered: card.viewModel.deny()
                    }
                    MenuItem {
                        id: denyAndStopItem

                        objectName: "denyAndStopItem"
                        text: qsTr("Deny & Stop")
                        onTriggered: card.viewModel.denyAndStop()
                        contentItem: DataText {
                            leftPadding: denyAndStopItem.leftPadding
                            text: denyAndStopItem.text
                            font: denyAndStopItem.font
                            color: Theme.red
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            PlainButton {
                objectName: "alwaysAllowButton"
                visible: card.viewModel.showsAlwaysAllow
                text: qsTr("Always Allow")
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.secondary
                onClicked: card.viewModel.alwaysAllow()
            }
            PlainButton {
                id: allowButton

                objectName: "allowButton"
                text: card.viewModel.allowLabel
                enabled: !card.viewModel.allowPressed
                opacity: 1
                leftPadding: 14
                rightPadding: 14
                topPadding: 5
                bottomPadding: 5
                onClicked: card.viewModel.allow()

                background: Rectangle {
                    radius: height / 2
                    color: card.viewModel.allowPressed ? Theme.green : Theme.orange
                }
                contentItem: DataText {
                    text: allowButton.text
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.white
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
    }
}
