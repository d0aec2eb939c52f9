import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The bar through which the user types or dictates a message to the session: the microphone and the
// message field, or while dictating the level bars, the recognised text and cancel; then send. Under it,
// why the last message was not sent, while it was not.
Item {
    id: bar

    required property ChatViewModel viewModel
    // The message field, where the page puts the keyboard when it opens.
    readonly property alias field: messageField

    objectName: "chatInputBar"
    implicitHeight: capsule.implicitHeight + 16 + (notSentLine.visible ? notSentLine.implicitHeight + 2 : 0)

    Rectangle {
        id: capsule

        x: 12
        y: 8
        width: bar.width - 24
        implicitHeight: row.implicitHeight + 12
        radius: height / 2
        // A fill as light as the desktop's own field fills, under which the placeholder reads, inside the
        // edge that shows where the field is.
        color: Theme.fillStrong
        border.width: 1
        border.color: Theme.controlEdge

        RowLayout {
            id: row

            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            spacing: 6

            // Typing.
            PlainButton {
                objectName: "microphoneButton"
                visible: !bar.viewModel.isDictating
                symbol: "mic"
                symbolSize: Theme.callout
                color: Theme.tertiary
                help: qsTr("Dictate")
                Layout.alignment: Qt.AlignVCenter
                onClicked: bar.viewModel.startDictation()
            }
            TextField {
                id: messageField

                objectName: "messageField"
                visible: !bar.viewModel.isDictating
                text: bar.viewModel.typedText
                placeholderText: qsTr("Message…")
                placeholderTextColor: Theme.tertiary
                color: Theme.primary
                font.pixelSize: Theme.callout
                padding: 0
                background: null
                selectByMouse: true
                Accessible.name: qsTr("Message")
                Layout.fillWidth: true
                onTextEdited: bar.viewModel.typedText = text
                onAccepted: bar.viewModel.sendTypedText()
            }

            // Dictating.
            AudioBarsView {
                objectName: "audioBars"
                visible: bar.viewModel.isDictating
                heights: bar.viewModel.audioBarHeights
                Layout.preferredWidth: 28
                Layout.preferredHeight: 18
                Layout.alignment: Qt.AlignVCenter
            }
            TextField {
                objectName: "dictationField"
                visible: bar.viewModel.isDictating
                enabled: false
                text: bar.viewModel.dictationTranscript
                placeholderText: qsTr("Speak now…")
                placeholderTextColor: Theme.tertiary
                color: Theme.primary
                font.pixelSize: Theme.callout
                padding: 0
                background: null
                Accessible.name: qsTr("Dictated text")
                Layout.fillWidth: true
                onAccepted: bar.viewModel.sendDictatedText()
            }
            PlainButton {
                objectName: "cancelDictationButton"
                visible: bar.viewModel.isDictating
                symbol: "xmark.circle.fill"
                symbolSize: 14
                color: Theme.tertiary
                help: qsTr("Cancel dictation")
                Layout.alignment: Qt.AlignVCenter
                onClicked: bar.viewModel.stopDictation()
            }

            PlainButton {
                objectName: "sendButton"
                enabled: bar.viewModel.canSend
                opacity: 1
                symbol: "arrow.up.circle.fill"
                symbolSize: 18
                color: bar.viewModel.canSend ? Theme.accent : Theme.fillStrong
                help: qsTr("Send")
                Layout.alignment: Qt.AlignVCenter
                onClicked: bar.viewModel.sendCurrentInput()
            }
        }
    }

    DataText {
        id: notSentLine

        objectName: "notSentLine"
        visible: bar.viewModel.notSentText !== ""
        x: capsule.x + 10
        y: capsule.y + capsule.height + 4
        width: capsule.width - 20
        text: bar.viewModel.notSentText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.orange
    }
}
