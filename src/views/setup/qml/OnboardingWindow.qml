import QtQuick
import QtQuick.Window
import Tov

// The "Tovarine Setup" window: the setup wizard at its one size.
Window {
    id: window

    required property OnboardingViewModel viewModel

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
}
