import QtQuick
import QtQuick.Layouts
import Tov

// Where sessions show: one choice per mode the machine offers; Up and Down move between the choices.
ColumnLayout {
    id: page

    required property OnboardingViewModel viewModel

    spacing: 16

    function focusChoice(index) {
        const choice = choices.itemAt(index)
        if (choice)
            choice.forceActiveFocus(Qt.TabFocusReason)
    }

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
            id: choices

            model: page.viewModel.displayModeChoices

            OnboardingDisplayModeRow {
                required property var modelData
                required property int index

                objectName: "displayMode-" + modelData.mode
                symbol: modelData.symbol
                text: modelData.title
                subtitle: modelData.subtitle
                selected: modelData.mode === page.viewModel.selectedDisplayMode
                onClicked: page.viewModel.chooseDisplayMode(modelData.mode)
                onMoveRequested: (step) => page.focusChoice(index + step)
                Layout.fillWidth: true
            }
        }
    }
    Item { Layout.fillHeight: true }
}
