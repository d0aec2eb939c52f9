import QtQuick
import QtQuick.Layouts
import Tov

// Its header and Back; what it lists comes with the screen itself.
ColumnLayout {
    id: screen

    required property MenuBarViewModel viewModel

    objectName: "sessionBrowser"
    spacing: 0

    ScreenHeader {
        title: qsTr("Sessions")
        Layout.fillWidth: true
        onBack: screen.viewModel.closeBrowser()
    }
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
