import QtQuick
import QtQuick.Window
import Tov

// The first-run setup window, centred, at the size of its content.
Window {
    id: window

    signal completed()

    title: "Tovarine Setup"
    width: 520
    height: 480
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.background

    OnboardingView {
        anchors.fill: parent
        onComplete: window.completed()
    }
}
