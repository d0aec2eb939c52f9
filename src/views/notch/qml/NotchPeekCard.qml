import QtQuick
import QtQuick.Layouts
import Tov

// The card under the notch for a session that needs the user, drawn dark on black: its icon, its name and
// why it waits, and while it needs permission an Allow button, beside a command only when what the card
// shows of it is enough to approve it; else Review, which opens it whole. A tap anywhere but on the button
// taps the card. It fills the peek panel (300 x 52), which grows with a request wrapped over more lines.
Rectangle {
    id: card

    required property NotchPeekCardViewModel viewModel

    objectName: "peekCard"
    implicitWidth: 300
    implicitHeight: Math.max(52, column.implicitHeight + 20)
    radius: 14
    color: Theme.notch.background

    Accessible.role: Accessible.Button
    Accessible.name: viewModel.accessibleName
    Accessible.onPressAction: viewModel.tap()

    // The room the command has, worked out from the card's own measures rather than from the laid-out
    // lines, which follow from it: the lines beside the wider of Allow and Review (whichever shows, so that
    // the cut Allow depends on never changes with it), the first after the name and the tool, the second
    // but for the chevron.
    readonly property real lineWidth: width - 2 * 14 - icon.implicitWidth - 2 * 10 - allowButton.Layout.leftMargin
                                      - Math.max(allowButton.implicitWidth, reviewButton.implicitWidth)
    readonly property real titleWidth: Math.min(Math.ceil(title.implicitWidth), width * 0.35)
    readonly property real toolWidth: Math.min(Math.ceil(tool.implicitWidth), 90)
    readonly property var commandRoom: [Math.max(0, lineWidth - titleWidth - toolWidth - 2 * firstLine.spacing),
                                        Math.max(0, lineWidth - more.implicitWidth - 3)]

    onCommandRoomChanged: viewModel.layOutCommand(commandRoom[0], commandRoom[1], command.font)
    Component.onCompleted: viewModel.layOutCommand(commandRoom[0], commandRoom[1], command.font)

    MouseArea {
        objectName: "peekCardTapArea"
        anchors.fill: parent
        onClicked: card.viewModel.tap()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 10

        SymbolIcon {
            id: icon

            objectName: "peekIcon"
            name: card.viewModel.symbol
            size: 14
            color: Theme.notch.orange
            Layout.alignment: Qt.AlignVCenter
        }

        ColumnLayout {
            id: column

            spacing: 1
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            // The session's name; while it needs permission, the tool beside it and the request after them,
            // wrapped over the lines under them.
            RowLayout {
                id: firstLine

                spacing: 6
                Layout.fillWidth: true

                DataText {
                    id: title

                    objectName: "peekTitle"
                    text: card.viewModel.title
                    font.pixelSize: Theme.callout
                    font.weight: Font.DemiBold
                    color: Theme.notch.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    // A third of the card at most while a command follows it, which takes only what is left.
                    Layout.preferredWidth: tool.visible ? card.titleWidth : -1
                    Layout.minimumWidth: tool.visible ? Layout.preferredWidth : 0
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    Layout.fillWidth: !tool.visible
                }
                DataText {
                    id: tool

                    objectName: "peekTool"
                    visible: card.viewModel.detailText !== ""
                    text: card.viewModel.toolText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    color: Theme.notch.orange
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.preferredWidth: card.toolWidth
                    Layout.minimumWidth: Layout.preferredWidth
                }
                DataText {
                    id: commandStart

                    objectName: "peekDetailFirst"
                    visible: tool.visible
                    text: card.viewModel.commandFirstLine
                    font: command.font
                    color: Theme.notch.secondary
                    maximumLineCount: 1
                    Accessible.ignored: true
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    Layout.minimumWidth: 0

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: card.viewModel.showRequest()
                    }
                }
                Item {
                    visible: !tool.visible
                    Layout.fillWidth: true
                }
            }
            // Why it waits, when there is no detail to show.
            DataText {
                objectName: "peekReason"
                visible: card.viewModel.detailText === ""
                text: card.viewModel.reasonText
                font.pixelSize: Theme.subheadline
                color: Theme.notch.tertiary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            // The rest of the request; a chevron says when it is not all of it. A click on it opens the
            // request whole where it can be read and answered.
            Item {
                id: detailLine

                objectName: "peekDetailLine"
                visible: card.viewModel.detailText !== ""
                implicitHeight: command.implicitHeight
                Layout.fillWidth: true
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Show the whole request")
                Accessible.description: card.viewModel.commandText
                Accessible.onPressAction: card.viewModel.showRequest()

                DataText {
                    id: command

                    objectName: "peekDetail"
                    text: card.viewModel.commandSecondLine
                    font.pixelSize: Theme.subheadline
                    color: Theme.notch.secondary
                    Accessible.ignored: true
                }
                SymbolIcon {
                    id: more

                    objectName: "peekDetailMore"
                    visible: card.viewModel.commandIsCut
                    x: command.implicitWidth + 3
                    anchors.bottom: command.bottom
                    anchors.bottomMargin: 4
                    name: "chevron.right"
                    size: 8
                    color: Theme.notch.secondary
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.viewModel.showRequest()
                }
            }
        }

        PlainButton {
            id: allowButton

            objectName: "peekAllowButton"
            visible: card.viewModel.showsAllow
            text: "Allow"
            Accessible.description: card.viewModel.allowDescription
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: Theme.notch.textOnOrange
            leftPadding: 10
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            // The flexible space before the button keeps at least 4 points.
            Layout.leftMargin: 4
            Layout.minimumWidth: implicitWidth
            Layout.alignment: Qt.AlignVCenter
            background: Rectangle {
                radius: height / 2
                color: Theme.notch.orange
            }
            onClicked: card.viewModel.allow()
        }
        // In Allow's place beside a request the card cannot show well enough to approve: opens it whole.
        PlainButton {
            id: reviewButton

            objectName: "peekReviewButton"
            visible: card.viewModel.showsReview
            text: "Review"
            Accessible.description: card.viewModel.reviewDescription
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: Theme.notch.orange
            leftPadding: 10
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            Layout.leftMargin: 4
            Layout.minimumWidth: implicitWidth
            Layout.alignment: Qt.AlignVCenter
            background: Rectangle {
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: Theme.notch.orange
            }
            onClicked: card.viewModel.showRequest()
        }
    }
}
