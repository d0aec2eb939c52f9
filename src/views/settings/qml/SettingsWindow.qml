import QtQuick
import QtQuick.Window
import Tov

// The settings window, centred, never smaller than its content's least size.
Window {
    id: window

    title: "Settings"
    width: 440
    height: 480
    minimumWidth: 440
    minimumHeight: 480
    color: Theme.background

    SettingsView {
        anchors.fill: parent
    }
}
