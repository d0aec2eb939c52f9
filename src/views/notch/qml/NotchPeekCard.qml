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
    color: "black"

    Accessible.role: Accessible.Button
    Accessible.name: viewModel.title + ", " + viewModel.reasonText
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
            color: Theme.darkScheme.orange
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
                color: Theme.white
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            DataText {
                objectName: "peekReason"
                text: card.viewModel.reasonText
                font.pixelSize: Theme.subheadline
                color: Theme.withOpacity(Theme.white, 0.6)
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }

        PlainButton {
            objectName: "peekAllowButton"
            visible: card.viewModel.showsAllow
            text: "Allow"
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: Theme.white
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
                color: Theme.darkScheme.orange
            }
            onClicked: card.viewModel.allow()
        }
    }
}
