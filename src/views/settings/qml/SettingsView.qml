import QtQuick
import Tov

// The settings: their tabs come with the window's content.
Item {
    objectName: "settingsView"

    Text {
        objectName: "settingsTitle"
        anchors.centerIn: parent
        text: qsTr("Settings")
        font.pixelSize: Theme.title2
        font.weight: Font.DemiBold
        color: Theme.primary
    }
}
