import QtQuick
import QtQuick.Layouts
import Tov

// Its header and Back; what it lists comes with the screen itself.
ColumnLayout {
    id: screen

    required property MenuBarViewModel viewModel

    objectName: "resumeScreen"
    spacing: 0

    ScreenHeader {
        title: qsTr("Resume Session")
        Layout.fillWidth: true
        onBack: screen.viewModel.closeResumeScreen()
    }
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
