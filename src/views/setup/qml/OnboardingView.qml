import QtQuick
import QtQuick.Layouts
import Tov

// The setup wizard: its pages come with the wizard itself.
Item {
    id: view

    signal complete()

    objectName: "onboardingView"

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Text {
            objectName: "onboardingTitle"
            text: qsTr("Tovarine Setup")
            font.pixelSize: Theme.title2
            font.weight: Font.DemiBold
            color: Theme.primary
            Layout.alignment: Qt.AlignHCenter
        }
        PlainButton {
            objectName: "completeButton"
            text: qsTr("Done")
            color: Theme.accent
            Layout.alignment: Qt.AlignHCenter
            onClicked: view.complete()
        }
    }
}
