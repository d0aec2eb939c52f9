import QtQuick
import QtQuick.Layouts
import Tov

// The card under the notch for a session that needs the user, drawn dark on black: its icon, its name and
// why it waits, and while it needs permission an Allow button. A tap anywhere but on the button taps the
// card. It fills the peek panel (300 x 52).
Rectangle {
    id: card

    required property NotchPeekCardViewModel viewModel

    objectName: "peekCard"
    implicitWidth: 300
    implicitHeight: 52
    radius: 14
    color: Theme.notch.background

    Accessible.role: Accessible.Button
    Accessible.name: viewModel.accessibleName
    Accessible.onPressAction: viewModel.tap()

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
            objectName: "peekIcon"
            name: card.viewModel.symbol
            size: 14
            color: Theme.notch.orange
            Layout.alignment: Qt.AlignVCenter
        }

        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            // The session's name; while Allow would approve a command (or a path), the tool beside it, so
            // that the second line holds as much of the command as it can.
            RowLayout {
                spacing: 6
                Layout.fillWidth: true

                DataText {
                    objectName: "peekTitle"
                    text: card.viewModel.title
                    font.pixelSize: Theme.callout
                    font.weight: Font.DemiBold
                    color: Theme.notch.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                }
                DataText {
                    objectName: "peekTool"
                    visible: card.viewModel.detailText !== ""
                    text: card.viewModel.toolText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    color: Theme.notch.orange
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.maximumWidth: 90
                }
                Item {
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
            // What Allow approves, from its start, as much as the line holds; a chevron says there is
            // more. A click on it opens the request whole where it can be read and answered.
            Item {
                id: detailLine

                objectName: "peekDetailLine"
                visible: card.viewModel.detailText !== ""
                implicitHeight: detail.implicitHeight
                Layout.fillWidth: true
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Show the whole request")
                Accessible.description: card.viewModel.detailText
                Accessible.onPressAction: card.viewModel.showRequest()

                TextMetrics {
                    id: detailMetrics
                    font: detail.font
                    text: detail.text
                }
                DataText {
                    id: detail

                    objectName: "peekDetail"
                    // Measured apart: a width bound to the text's own implicit width would feed itself.
                    width: Math.min(Math.ceil(Math.max(detailMetrics.advanceWidth, detailMetrics.boundingRect.width)) + 1,
                                    detailLine.width - more.width - 3)
                    text: card.viewModel.detailText
                    font.pixelSize: Theme.subheadline
                    color: Theme.notch.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
                SymbolIcon {
                    id: more

                    objectName: "peekDetailMore"
                    visible: detail.truncated
                    x: detail.width + 3
                    anchors.verticalCenter: detail.verticalCenter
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
            objectName: "peekAllowButton"
            visible: card.viewModel.showsAllow
            text: "Allow"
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
    }
}
