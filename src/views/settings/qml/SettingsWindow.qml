import QtQuick
import QtQuick.Window
import Tov

// The "Tovarine Settings" window: the settings view, never smaller than 440 x 480. The application entry
// creates it with its view model as the initial property "viewModel" and shows it. Escape and Ctrl+W close
// it.
Window {
    id: window

    required property SettingsViewModel viewModel

    title: "Tovarine Settings"
    width: 440
    height: 480
    minimumWidth: 440
    minimumHeight: 480
    color: Theme.background

    SettingsView {
        anchors.fill: parent
        viewModel: window.viewModel
        Keys.onEscapePressed: window.close()
    }
    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: window.close()
    }
}
