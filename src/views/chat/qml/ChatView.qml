import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The chat of one session, top to bottom: the header (title with the context figure, which opens the
// session's details; Back; the stop control), the transcript with a status line while the agent starts
// or works, the permission or question card while the session waits for the user, the input bar for
// terminals that take typed text, and the bar that brings the session's terminal to the front. When it
// opens the keyboard is on the message field (on Back when the page has none), or, opened by Review, on
// the request in the permission card; Escape closes the details
// or the stop confirmation when one is open, and otherwise goes back. The stop confirmation takes the
// keyboard from the stop button, on Cancel, and gives it back when it closes.
ColumnLayout {
    id: page

    required property ChatViewModel viewModel

    objectName: "chatView"
    spacing: 0
    focus: true

    function focusFirst() {
        if (page.viewModel.keyboardOnRequest && permissionCard.visible) {
            permissionCard.takeKeyboard()
            return
        }
        const field = inputBar.visible ? inputBar.field : null
        if (field && field.visible)
            field.forceActiveFocus()
        else
            backRow.button.forceActiveFocus()
    }

    Keys.onEscapePressed: {
        if (page.viewModel.showSessionInfo)
            page.viewModel.showSessionInfo = false
        else if (page.viewModel.showKillConfirm)
            page.viewModel.cancelStop()
        else
            page.viewModel.goBack()
    }

    Component.onCompleted: viewModel.appear()
    Component.onDestruction: {
        if (viewModel)
            viewModel.disappear()
    }

    Connections {
        target: page.Window.window
        function onVisibleChanged() {
            page.viewModel.setWindowShown(page.Window.window.visible)
        }
    }
    Connections {
        target: page.viewModel
        // Review: the keyboard goes to the request it opened, which a screen reader then says.
        function onKeyboardOnRequestChanged() {
            if (page.viewModel.keyboardOnRequest && permissionCard.visible)
                permissionCard.takeKeyboard()
        }
        function onShowKillConfirmChanged() {
            if (page.viewModel.showKillConfirm) {
                if (stopButton.activeFocus)
                    cancelStopButton.forceActiveFocus(Qt.TabFocusReason)
            } else if (cancelStopButton.activeFocus || confirmStopButton.activeFocus) {
                stopButton.forceActiveFocus(Qt.TabFocusReason)
            }
        }
    }

    // Header: Back, the title button (centred on the header) and the stop control.
    Item {
        id: header

        implicitHeight: Math.max(titleButton.implicitHeight, controls.implicitHeight) + 16
        Layout.fillWidth: true

        RowLayout {
            id: controls

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            BackButtonRow {
                id: backRow
                onClicked: page.viewModel.goBack()
            }
            // The title sits between Back and the stop control in the item tree, so that Tab reaches the
            // three in the order they show.
            Item {
                id: titleSlot

                Layout.fillWidth: true
                Layout.fillHeight: true

                AbstractButton {
                    id: titleButton

                    objectName: "titleButton"
                    // Centred on the header, whatever the widths of Back and the stop control beside it.
                    x: (header.width - width) / 2 - controls.x - titleSlot.x
                    y: (header.height - height) / 2 - controls.y - titleSlot.y
                    padding: 0
                    Accessible.role: Accessible.Button
                    // Named by what it opens.
                    Accessible.name: qsTr("Session Details for %1").arg(page.viewModel.spokenTitle)
                    Accessible.description: page.viewModel.contextSpoken
                    Accessible.onPressAction: titleButton.clicked()
                    Keys.onReturnPressed: titleButton.clicked()
                    Keys.onEnterPressed: titleButton.clicked()
                    onClicked: page.viewModel.toggleSessionInfo()

                    FocusRing {
                        inset: -3
                    }

                    contentItem: ColumnLayout {
                        spacing: 3

                        RowLayout {
                            spacing: 4
                            Layout.alignment: Qt.AlignHCenter

                            DataText {
                                objectName: "chatTitle"
                                text: page.viewModel.title
                                font.pixelSize: Theme.body
                                font.weight: Font.Medium
                                color: Theme.primary
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.maximumWidth: Math.max(40, header.width - 2 * Math.max(backRow.implicitWidth, stopControl.implicitWidth) - 60)
                            }
                            SymbolIcon {
                                name: "chevron.down"
                                size: 8
                                color: Theme.tertiary
                                Layout.alignment: Qt.AlignVCenter
                            }
                        }
                        // Which session started it, for a session another session's agent started.
                        DataText {
                            objectName: "chatStartedBy"
                            visible: text !== ""
                            text: page.viewModel.startedByText
                            font.pixelSize: Theme.caption
                            color: Theme.secondary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            horizontalAlignment: Text.AlignHCenter
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: Math.max(40, header.width - 2 * Math.max(backRow.implicitWidth, stopControl.implicitWidth) - 40)
                        }
                        RowLayout {
                            objectName: "contextRow"
                            visible: page.viewModel.showsContext
                            spacing: 6
                            Layout.alignment: Qt.AlignHCenter

                            Rectangle {
                                objectName: "contextBar"
                                implicitWidth: 80
                                implicitHeight: 4
                                radius: 2
                                color: Theme.fillStrong
                                Layout.alignment: Qt.AlignVCenter

                                Rectangle {
                                    objectName: "contextFill"
                                    width: parent.width * Math.max(0, Math.min(100, page.viewModel.contextUsed)) / 100
                                    height: parent.height
                                    radius: 2
                                    color: Theme[page.viewModel.contextColor]
                                }
                            }
                            DataText {
                                objectName: "contextLabel"
                                text: page.viewModel.contextLabel
                                font.family: Theme.monospaceFamily
                                font.pixelSize: 9
                                color: Theme.secondary
                            }
                        }
                    }
                }
            }
            // The stop button and the confirmation that stands in its place cross-fade, and the control's
            // width follows, in one ease-in-out change of 0.12 s.
            Item {
                id: stopControl

                objectName: "stopControl"
                visible: page.viewModel.showsStopControl
                implicitWidth: page.viewModel.showKillConfirm ? confirmation.implicitWidth : stopButton.implicitWidth
                implicitHeight: Math.max(confirmation.implicitHeight, stopButton.implicitHeight)

                Behavior on implicitWidth {
                    NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                }

                PlainButton {
                    id: stopButton

                    objectName: "stopButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: page.viewModel.showKillConfirm ? 0 : 1
                    // Shown from the start of its fade-in, so that it can take the keyboard back at once.
                    visible: opacity > 0 || !page.viewModel.showKillConfirm
                    symbol: "xmark.circle"
                    symbolSize: 11
                    color: Theme.secondary
                    help: qsTr("Stop session")
                    onClicked: page.viewModel.askToStop()

                    Behavior on opacity {
                        NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                    }
                }
                RowLayout {
                    id: confirmation

                    objectName: "stopConfirmation"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: page.viewModel.showKillConfirm ? 1 : 0
                    visible: opacity > 0 || page.viewModel.showKillConfirm
                    spacing: 6
                    // The question its buttons answer, which a screen reader says as it appears and as the
                    // keyboard comes to Cancel.
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: qsTr("Stop the session %1?").arg(page.viewModel.spokenTitle)
                    Accessible.description: Accessible.name

                    Behavior on opacity {
                        NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                    }

                    StopConfirmButton {
                        id: cancelStopButton

                        objectName: "cancelStopButton"
                        text: qsTr("Cancel")
                        onClicked: page.viewModel.cancelStop()
                    }
                    StopConfirmButton {
                        id: confirmStopButton

                        objectName: "confirmStopButton"
                        text: qsTr("Stop")
                        destructive: true
                        onClicked: page.viewModel.confirmStop()
                    }
                }
            }
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 0.5
            color: Theme.separator
        }

        // A dialog to a screen reader, named as the details it shows; it takes the keyboard while open.
        Dialog {
            id: infoPopup

            objectName: "sessionInfoPopup"
            parent: titleButton
            title: qsTr("Session Details")
            header: null
            footer: null
            focus: true
            x: (titleButton.width - width) / 2
            y: titleButton.height + 6
            padding: 0
            topPadding: 0
            bottomPadding: 0
            leftPadding: 0
            rightPadding: 0
            transformOrigin: Popup.Top
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
            onAboutToHide: page.viewModel.showSessionInfo = false

            // Opening and closing fade and grow from the title in one ease-in-out change of 0.15 s.
            enter: Transition {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.InOutQuad }
                NumberAnimation { property: "scale"; from: 0.95; to: 1; duration: 150; easing.type: Easing.InOutQuad }
            }
            exit: Transition {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150; easing.type: Easing.InOutQuad }
                NumberAnimation { property: "scale"; from: 1; to: 0.95; duration: 150; easing.type: Easing.InOutQuad }
            }

            background: Rectangle {
                radius: 10
                color: Theme.background
                border.color: Theme.border
            }
            // Built only while the page has a session: a page whose session goes has no details to read.
            contentItem: Loader {
                active: page.viewModel.sessionInfo !== null
                sourceComponent: SessionInfoPopover {
                    viewModel: page.viewModel.sessionInfo
                }
            }

            Connections {
                target: page.viewModel
                function onShowSessionInfoChanged() {
                    if (page.viewModel.showSessionInfo)
                        infoPopup.open()
                    else
                        infoPopup.close()
                }
            }
        }
    }

    // Transcript.
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ColumnLayout {
            objectName: "emptyState"
            visible: page.viewModel.showsEmptyState
            anchors.centerIn: parent
            spacing: 8

            SymbolIcon {
                name: "bubble.left.and.bubble.right"
                size: 24
                color: Theme.quaternary
                Layout.alignment: Qt.AlignHCenter
            }
            DataText {
                text: qsTr("No transcript yet")
                font.pixelSize: Theme.callout
                color: Theme.tertiary
                Layout.alignment: Qt.AlignHCenter
            }
        }

        TranscriptList {
            objectName: "transcriptList"
            visible: !page.viewModel.showsEmptyState
            anchors.fill: parent
            viewModel: page.viewModel
        }
    }

    PermissionCard {
        id: permissionCard

        visible: page.viewModel.showsPermissionCard
        viewModel: page.viewModel
        Layout.fillWidth: true
    }

    QuestionCard {
        visible: page.viewModel.showsQuestionCard
        viewModel: page.viewModel
        Layout.fillWidth: true
    }

    // Why the last answer did not reach the agent, once its card is gone: it came after the answer given in
    // the terminal.
    DataText {
        objectName: "answerNotSentNote"
        visible: page.viewModel.answerNotSentText !== "" && !page.viewModel.showsPermissionCard
                 && !page.viewModel.showsQuestionCard
        text: page.viewModel.answerNotSentText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.orange
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        Layout.fillWidth: true
    }

    ChatInputBar {
        id: inputBar

        visible: page.viewModel.showsInputBar
        viewModel: page.viewModel
        Layout.fillWidth: true
    }

    // Terminal focus bar.
    PlainButton {
        id: focusBar

        objectName: "focusBar"
        text: page.viewModel.terminalTitle
        symbol: page.viewModel.terminalIcon
        topPadding: 6
        bottomPadding: 6
        Layout.fillWidth: true
        onClicked: page.viewModel.focusTerminal()

        contentItem: Item {
            implicitHeight: focusLabel.implicitHeight

            RowLayout {
                id: focusLabel
                anchors.centerIn: parent
                spacing: 6

                SymbolIcon {
                    name: focusBar.symbol
                    size: 10
                    color: Theme.tertiary
                    Layout.alignment: Qt.AlignVCenter
                }
                DataText {
                    text: focusBar.text
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    color: Theme.tertiary
                }
            }
        }
    }
}
