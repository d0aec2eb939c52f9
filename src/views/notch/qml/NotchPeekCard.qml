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

            DataText {
                objectName: "peekTitle"
                text: card.viewModel.title
                font.pixelSize: Theme.callout
                font.weight: Font.DemiBold
                color: Theme.notch.primary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            // Why it waits; while it needs permission and the request names what it acts on, the tool and
            // that detail instead, what Allow approves.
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
            RowLayout {
                visible: card.viewModel.detailText !== ""
                spacing: 4
                Layout.fillWidth: true

                DataText {
                    objectName: "peekTool"
                    text: card.viewModel.toolText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    color: Theme.notch.orange
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.maximumWidth: 90
                }
                // Cut in its middle: a command's end says most of what it does. The whole of it is on the
                // chat page a tap opens.
                DataText {
                    objectName: "peekDetail"
                    text: card.viewModel.detailText
                    font.pixelSize: Theme.subheadline
                    color: Theme.notch.secondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Layout.fillWidth: true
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
