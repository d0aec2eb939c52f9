import QtQuick
import QtQuick.Window
import Tov

// The first-run setup window, centred, at the size of its content: the setup wizard. Its last page's
// button completes setup.
Window {
    id: window

    required property OnboardingViewModel viewModel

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
        viewModel: window.viewModel
    }

    Connections {
        target: window.viewModel
        function onCompleted() { window.completed() }
    }
}
