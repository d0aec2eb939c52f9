import QtQuick
import QtQuick.Layouts
import Tov

// The page of one recent project: its header with Back; the launch choices come with the page.
ColumnLayout {
    id: page

    required property MenuBarViewModel viewModel

    objectName: "projectDetailView"
    spacing: 0

    ScreenHeader {
        title: page.viewModel.projectTitle
        Layout.fillWidth: true
        onBack: page.viewModel.closeProject()
    }
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
