import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// What the agent asks permission for, shown whole, and the answers: the Deny menu (Deny, Deny & Stop),
// Always Allow while the request carries suggestions (saying what it adds, or listing it before it
// answers), and Allow, which reads "Done" once pressed until the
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

    // A label longer than "Always Allow…" says what it adds, and takes a line of its own.
    readonly property bool longAlwaysAllow: viewModel.alwaysAllowLabel.length > 14
    readonly property bool confirmingAlwaysAllow: viewModel.confirmingAlwaysAllow

    // The keyboard goes to the confirmation as it opens, and back to Always Allow when it is cancelled.
    onConfirmingAlwaysAllowChanged: {
        if (confirmingAlwaysAllow)
            confirmAlwaysAllowButton.forceActiveFocus(Qt.TabFocusReason)
    }
    function cancelAlwaysAllow() {
        viewModel.cancelAlwaysAllow()
        const button = longAlwaysAllow ? longAlwaysAllowButton : alwaysAllowButton
        if (button.visible)
            button.forceActiveFocus(Qt.TabFocusReason)
    }

    // Always Allow, whose label is never elided: it says what the press adds. A long one wraps over lines
    // of its own. Each use names what it says, and answers.
    component AlwaysAllowButton: PlainButton {
        id: alwaysAllowControl

        objectName: "alwaysAllowButton"
        font.pixelSize: Theme.subheadline
        font.weight: Font.Medium
        color: Theme.secondary

        contentItem: DataText {
            text: alwaysAllowControl.text
            font: alwaysAllowControl.font
            color: alwaysAllowControl.color
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignRight
        }
    }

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

        // Said as Review brings the keyboard to the request: Orca 43 says nothing of a move of the keyboard
        // away from a control that is gone (the Review button of the list this page replaced).
        OutcomeLine {
            objectName: "reviewNote"
            visible: card.viewModel.keyboardOnRequest && detailScroll.visible
            text: qsTr("The keyboard is on the whole request: read it, then Tab to the answers.")
            font.pixelSize: Theme.caption
            color: Theme.secondary
            Layout.fillWidth: true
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
            // Shown while a line runs past the card's edge, also before the pointer comes near: that more
            // of the request lies to the right must be seen without a try.
            ScrollBar.horizontal.policy: detail.implicitWidth > width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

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
            AlwaysAllowButton {
                id: alwaysAllowButton

                text: card.viewModel.alwaysAllowLabel
                Accessible.description: card.viewModel.permissionAnswerDescriptions.alwaysAllow ?? ""
                onClicked: card.viewModel.alwaysAllow()
                visible: card.viewModel.showsAlwaysAllow && !card.viewModel.confirmingAlwaysAllow && !card.longAlwaysAllow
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

        // A label that says what it adds takes a line of its own, whole.
        AlwaysAllowButton {
            id: longAlwaysAllowButton

            text: card.viewModel.alwaysAllowLabel
            Accessible.description: card.viewModel.permissionAnswerDescriptions.alwaysAllow ?? ""
            onClicked: card.viewModel.alwaysAllow()
            visible: card.viewModel.showsAlwaysAllow && !card.viewModel.confirmingAlwaysAllow && card.longAlwaysAllow
            Layout.alignment: Qt.AlignRight
            Layout.maximumWidth: content.width
        }

        // Always Allow whose label cannot say what it adds lists it here after a first press, and answers
        // on a second. A screen reader hears the list as it appears and as the keyboard comes to it.
        ColumnLayout {
            id: alwaysAllowConfirmation

            objectName: "alwaysAllowConfirmation"
            visible: card.viewModel.confirmingAlwaysAllow
            spacing: 4
            Layout.fillWidth: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: qsTr("Always Allow adds: %1").arg(card.viewModel.alwaysAllowPhrases.join("; "))
            Accessible.description: Accessible.name

            DataText {
                text: qsTr("Always Allow adds:")
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.primary
                Layout.fillWidth: true
            }
            Repeater {
                model: card.viewModel.alwaysAllowPhrases

                DataText {
                    required property string modelData

                    objectName: "alwaysAllowPhrase"
                    text: "• " + modelData
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.secondary
                    Layout.fillWidth: true
                }
            }
            RowLayout {
                spacing: 8
                Layout.alignment: Qt.AlignRight

                PlainButton {
                    objectName: "cancelAlwaysAllowButton"
                    text: qsTr("Cancel")
                    font.pixelSize: Theme.subheadline
                    color: Theme.secondary
                    onClicked: card.cancelAlwaysAllow()
                }
                PlainButton {
                    id: confirmAlwaysAllowButton

                    objectName: "confirmAlwaysAllowButton"
                    text: qsTr("Always Allow")
                    Accessible.description: card.viewModel.permissionAnswerDescriptions.alwaysAllow ?? ""
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.orange
                    onClicked: card.viewModel.alwaysAllow()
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
