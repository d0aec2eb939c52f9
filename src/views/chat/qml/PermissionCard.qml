import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// What the agent asks permission for, and the answers: the Deny menu (Deny, Deny & Stop), Always Allow
// while the request carries suggestions, and Allow, which reads "Done" once pressed until the session's
// state next changes. The detail takes two lines at most; a longer one loses its middle to an ellipsis
// and shows whole on a click, so what Allow approves can always be read first.
Rectangle {
    id: card

    required property ChatViewModel viewModel

    objectName: "permissionCard"
    color: Theme.orangeTint
    implicitHeight: content.implicitHeight + 20
    Accessible.role: Accessible.Grouping
    Accessible.name: viewModel.permissionAccessibleName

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
            id: detail

            // The whole detail is cut to two lines: its middle is left out, where the ellipsis shows.
            readonly property bool isCut: shortened.elidedText !== card.viewModel.permissionDetail
            property bool expanded: false
            readonly property string wholeText: card.viewModel.permissionDetail

            objectName: "permissionDetail"
            visible: card.viewModel.showsPermissionDetail
            text: expanded ? wholeText : shortened.elidedText
            font.family: Theme.monospaceFamily
            font.pixelSize: Theme.subheadline
            color: Theme.secondary
            wrapMode: Text.WrapAnywhere
            maximumLineCount: expanded ? 2147483647 : 2
            elide: Text.ElideRight
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: wholeText
            Accessible.description: isCut ? (expanded ? qsTr("Shown whole") : qsTr("Shortened; press to show it whole")) : ""
            Accessible.onPressAction: if (isCut) expanded = !expanded

            // Another request's detail starts short again.
            onWholeTextChanged: expanded = false

            TextMetrics {
                id: shortened
                font: detail.font
                text: detail.wholeText
                elide: Text.ElideMiddle
                elideWidth: Math.max(0, 2 * detail.width - detail.font.pixelSize)
            }
            TapHandler {
                enabled: detail.isCut
                onTapped: detail.expanded = !detail.expanded
            }
            HoverHandler {
                enabled: detail.isCut
                cursorShape: Qt.PointingHandCursor
            }
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            PlainButton {
                id: denyButton

                objectName: "denyMenuButton"
                text: qsTr("Deny")
                Accessible.description: card.viewModel.permissionAnswerDescriptions.deny ?? ""
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.red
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
                        Accessible.description: card.viewModel.permissionAnswerDescriptions.deny ?? ""
                        onTriggered: card.viewModel.deny()
                    }
                    MenuItem {
                        id: denyAndStopItem

                        objectName: "denyAndStopItem"
                        text: qsTr("Deny & Stop")
                        Accessible.description: card.viewModel.permissionAnswerDescriptions.denyAndStop ?? ""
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
                Accessible.description: card.viewModel.permissionAnswerDescriptions.alwaysAllow ?? ""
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
                focusRadius: height / 2
                Accessible.description: card.viewModel.permissionAnswerDescriptions.allow ?? ""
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
                    color: card.viewModel.allowPressed ? Theme.textOnGreen : Theme.textOnOrange
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
    }
}
