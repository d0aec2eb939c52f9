import QtQuick
import QtQuick.Layouts
import Tov

// The agent's question and its options as buttons that wrap onto further rows; each answers with its
// position. The button at the end of the header brings the session's terminal to the front.
Rectangle {
    id: card

    required property ChatViewModel viewModel

    objectName: "questionCard"
    color: Theme.orangeTint
    implicitHeight: content.implicitHeight + 20

    ColumnLayout {
        id: content

        x: 14
        y: 10
        width: card.width - 28
        spacing: 8

        RowLayout {
            spacing: 6
            Layout.fillWidth: true

            SymbolIcon {
                name: "questionmark.circle.fill"
                size: Theme.caption
                color: Theme.orange
                Layout.alignment: Qt.AlignVCenter
            }
            DataText {
                objectName: "questionText"
                text: card.viewModel.questionText
                font.pixelSize: Theme.callout
                color: card.viewModel.questionIsGeneric ? Theme.secondary : Theme.primary
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            PlainButton {
                objectName: "questionFocusButton"
                symbol: card.viewModel.terminalIcon
                symbolSize: Theme.subheadline
                color: Theme.tertiary
                help: card.viewModel.terminalTitle
                Layout.alignment: Qt.AlignVCenter
                onClicked: card.viewModel.focusTerminal()
            }
        }

        FlowLayout {
            objectName: "questionOptions"
            visible: card.viewModel.questionOptions.length > 0
            spacing: 6
            Layout.fillWidth: true

            Repeater {
                model: card.viewModel.questionOptions

                PlainButton {
                    required property var modelData
                    required property int index

                    objectName: "questionOption" + index
                    text: modelData.label
                    help: modelData.help
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    color: Theme.orange
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 4
                    bottomPadding: 4
                    onClicked: card.viewModel.answerQuestion(index)

                    // A chip of its own on the card's tint, outlined in the card's orange so that it shows as
                    // something to press.
                    background: Rectangle {
                        radius: height / 2
                        color: Theme.controlBackground
                        border.width: 1
                        border.color: Theme.orangeEdge
                    }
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
