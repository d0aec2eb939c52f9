import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// What the agent asks permission for, shown whole, and the answers: the Deny menu (Deny, Deny & Stop),
// Always Allow while the request carries suggestions, and Allow, which reads "Done" once pressed until the
// session's state next changes. A request whose whole text Tov did not receive, or that is too long to
// hold whole, offers Deny alone.
Rectangle {
    id: card

    required property ChatViewModel viewModel

    objectName: "permissionCard"
    color: Theme.orangeTint
    implicitHeight: content.implicitHeight + 20
    Accessible.role: Accessible.Grouping
    Accessible.name: viewModel.permissionAccessibleName

    // Puts the keyboard on the request: its whole-request field, or the card's first answer where it has
    // no text to show.
    function takeKeyboard() {
        if (detailScroll.visible)
            detail.forceActiveFocus(Qt.OtherFocusReason)
        else
            denyButton.forceActiveFocus(Qt.OtherFocusReason)
    }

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

        // The whole request, its hidden characters drawn as marks: plain text, selectable, scrolled within
        // a height of about fifteen lines, so that what Allow approves can be read to its end first. Its
        // lines end only where the request's own lines end: a line laid out to fit would break after a
        // hyphen or a slash ("rm -rf ./build-" / "cache") and read as two words, so a long line scrolls
        // sideways instead. An Edit's old lines are drawn as removed, its new lines as added.
        ScrollView {
            id: detailScroll

            objectName: "permissionDetailScroll"
            visible: card.viewModel.showsPermissionDetail
            Layout.fillWidth: true
            // Room below the last line for the sideways scroll bar, where a line is wider than the card.
            Layout.preferredHeight: Math.min(detail.implicitHeight, detail.font.pixelSize * 15)
                                    + (detail.implicitWidth > width ? ScrollBar.horizontal.height : 0)
            ScrollBar.horizontal.policy: ScrollBar.AsNeeded

            TextArea {
                id: detail

                objectName: "permissionDetail"
                text: card.viewModel.permissionDetail
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                activeFocusOnTab: true
                wrapMode: TextEdit.NoWrap
                padding: 0
                background: null
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.subheadline
                color: Theme.secondary
                selectionColor: Theme.selection
                selectedTextColor: Theme.primary
                Accessible.role: Accessible.EditableText
                Accessible.readOnly: true
                Accessible.name: qsTr("Whole request")

                ChangeLinesHighlighter {
                    document: detail.textDocument
                    active: card.viewModel.permissionShowsChanges
                    removedColor: Theme.red
                    addedColor: Theme.green
                }
                // Around the scrolled view, not the text it scrolls.
                FocusRing {
                    parent: detailScroll
                    shown: detail.activeFocus
                    inset: -2
                }
            }
        }
        // The request's event was cut to fit, or it is too long to hold: it cannot be shown whole here.
        DataText {
            objectName: "permissionTextMissing"
            visible: text !== ""
            text: card.viewModel.permissionTextNote
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.orange
            Layout.fillWidth: true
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
                visible: card.viewModel.showsAllow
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
