import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The chat of one session, top to bottom: the header (title with the context figure, which opens the
// session's details; Back; the stop control), the transcript with a status line while the agent starts
// or works, the permission or question card while the session waits for the user, the input bar for
// terminals that take typed text, and the bar that brings the session's terminal to the front.
ColumnLayout {
    id: page

    required property ChatViewModel viewModel

    objectName: "chatView"
    spacing: 0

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

    // Header: the title button below, Back and the stop control over it.
    Item {
        id: header

        implicitHeight: Math.max(titleButton.implicitHeight, controls.implicitHeight) + 16
        Layout.fillWidth: true

        AbstractButton {
            id: titleButton

            objectName: "titleButton"
            anchors.centerIn: parent
            padding: 0
            Accessible.role: Accessible.Button
            Accessible.name: page.viewModel.title
            Accessible.onPressAction: titleButton.clicked()
            onClicked: page.viewModel.toggleSessionInfo()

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
            Item {
                Layout.fillWidth: true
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
                    visible: opacity > 0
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
                    visible: opacity > 0
                    spacing: 6

                    Behavior on opacity {
                        NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                    }

                    StopConfirmButton {
                        objectName: "cancelStopButton"
                        text: qsTr("Cancel")
                        onClicked: page.viewModel.cancelStop()
                    }
                    StopConfirmButton {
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

        Popup {
            id: infoPopup

            objectName: "sessionInfoPopup"
            parent: titleButton
            x: (titleButton.width - width) / 2
            y: titleButton.height + 6
            padding: 0
            transformOrigin: Popup.Top
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
            onClosed: page.viewModel.showSessionInfo = false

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
        visible: page.viewModel.showsPermissionCard
        viewModel: page.viewModel
        Layout.fillWidth: true
    }

    QuestionCard {
        visible: page.viewModel.showsQuestionCard
        viewModel: page.viewModel
        Layout.fillWidth: true
    }

    ChatInputBar {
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
