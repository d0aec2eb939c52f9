import QtQuick
import QtQuick.Window
import Tov

// The tray's popover: a frameless window beside the tray icon holding the session popover. It closes on
// Escape and when another window takes the focus. Without a tray it is the sessions window, an ordinary
// window that closing hides; Tov keeps running. Ctrl+Q quits in both, as the header's quit button does.
Window {
    id: window

    required property MenuBarViewModel viewModel
    // An ordinary window with a title bar, for desktops without a tray.
    property bool standalone: false

    title: "Tovarine"
    width: viewModel.popoverWidth
    height: viewModel.popoverHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    flags: standalone ? Qt.Window : (Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint)
    color: Theme.background

    onActiveChanged: {
        if (!active && !standalone)
            window.hide()
    }

    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.WindowShortcut
        onActivated: window.viewModel.quit()
    }

    MenuBarView {
        anchors.fill: parent
        viewModel: window.viewModel
        focus: true
        Keys.onEscapePressed: {
            if (!window.standalone)
                window.hide()
        }
    }
}
