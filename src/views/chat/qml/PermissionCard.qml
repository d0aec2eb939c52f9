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

        // The detail in two lines at most: a longer one keeps its first line and, after an ellipsis, its
        // end, each line ending where a word does. "Show All" (or a click on it) shows it whole, wrapped
        // at its spaces with its words and options whole, so what Allow approves can always be read first.
        // The lines are measured on the column's width, which the text's own size does not move.
        DataText {
            id: detail

            readonly property string wholeText: card.viewModel.permissionDetail
            readonly property var lines: card.viewModel.detailLines(wholeText, content.width - 1, font)
            readonly property bool isCut: lines.cut
            readonly property bool expanded: isCut && card.viewModel.permissionDetailOpened

            function toggle() {
                card.viewModel.permissionDetailOpened = !expanded
            }

            objectName: "permissionDetail"
            visible: card.viewModel.showsPermissionDetail
            text: expanded ? card.viewModel.openedDetail(wholeText) : lines.text
            font.family: Theme.monospaceFamily
            font.pixelSize: Theme.subheadline
            color: Theme.secondary
            wrapMode: expanded ? Text.Wrap : Text.NoWrap
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: wholeText
            Accessible.description: isCut ? (expanded ? qsTr("Shown whole") : qsTr("Shortened; press to show it whole")) : ""
            Accessible.onPressAction: if (isCut) toggle()

            TapHandler {
                enabled: detail.isCut
                onTapped: detail.toggle()
            }
            HoverHandler {
                enabled: detail.isCut
                cursorShape: Qt.PointingHandCursor
            }
        }
        PlainButton {
            objectName: "permissionDetailToggle"
            visible: detail.visible && detail.isCut
            text: detail.expanded ? qsTr("Show Less") : qsTr("Show All")
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            color: Theme.accent
            Layout.topMargin: -3
            onClicked: detail.toggle()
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

        // Why the last answer did not reach the agent.
        DataText {
            objectName: "answerNotSent"
            visible: card.viewModel.answerNotSentText !== ""
            text: card.viewModel.answerNotSentText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.orange
            Layout.fillWidth: true
        }
    }
}
