import QtQuick
import Tov

// The expanded notch: the notch's own session popover at its size (420 x 390) on a background rounded to
// corners of radius 12. The popover's screens draw on this background, not on their own.
Rectangle {
    id: view

    required property MenuBarViewModel viewModel

    objectName: "notchExpandedView"
    implicitWidth: viewModel.popoverWidth
    implicitHeight: viewModel.popoverHeight
    radius: 12
    color: Theme.background

    MenuBarView {
        objectName: "notchPopover"
        anchors.fill: parent
        anchors.margins: view.radius / 4
        viewModel: view.viewModel
        color: "transparent"
        focus: true
    }
}
