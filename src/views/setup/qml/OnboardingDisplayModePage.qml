import QtQuick
import QtQuick.Layouts
import Tov

// Where sessions show: one choice per mode the machine offers.
ColumnLayout {
    id: page

    required property OnboardingViewModel viewModel

    spacing: 16

    Item { Layout.fillHeight: true }
    SymbolIcon {
        name: "rectangle.topthird.inset.filled"
        size: 36
        color: Theme.purple
        Layout.alignment: Qt.AlignHCenter
    }
    OnboardingHeading {
        text: "Choose Display Mode"
    }
    DataText {
        text: "Where should Tovarine show your sessions?"
        color: Theme.secondary
        font.pixelSize: Theme.body
        horizontalAlignment: Text.AlignHCenter
        Layout.alignment: Qt.AlignHCenter
    }
    ColumnLayout {
        spacing: 10
        Layout.fillWidth: true
        Layout.leftMargin: 60
        Layout.rightMargin: 60
        Layout.topMargin: 4

        Repeater {
            model: page.viewModel.displayModeChoices

            OnboardingDisplayModeRow {
                required property var modelData

                objectName: "displayMode-" + modelData.mode
                symbol: modelData.symbol
                text: modelData.title
                subtitle: modelData.subtitle
                selected: modelData.mode === page.viewModel.selectedDisplayMode
                onClicked: page.viewModel.chooseDisplayMode(modelData.mode)
                Layout.fillWidth: true
            }
        }
    }
    Item { Layout.fillHeight: true }
}
