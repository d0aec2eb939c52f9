import QtQuick
import QtQuick.Layouts
import Tov

// Where sessions show: one choice per mode the machine offers, a group of radio buttons named by the
// question. The arrows choose the mode above or below (left or right) and keep the keyboard on it, as
// in the desktop's radio groups, so that Return goes on with the choice shown; Tab stops at the chosen
// one only.
ColumnLayout {
    id: page

    required property OnboardingViewModel viewModel
    // What a screen reader hears as the page comes.
    readonly property string title: "Choose Display Mode"
    readonly property string summary: question.text

    spacing: 16

    Item { Layout.fillHeight: true }
    SymbolIcon {
        name: "rectangle.topthird.inset.filled"
        size: 36
        color: Theme.purple
        Layout.alignment: Qt.AlignHCenter
    }
    OnboardingHeading {
        text: page.title
    }
    DataText {
        id: question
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
        Accessible.role: Accessible.Grouping
        Accessible.name: question.text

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
                group: choices
                tabStop: selected || page.viewModel.selectedDisplayMode === ""
                Layout.fillWidth: true
            }
        }
    }
    Item { Layout.fillHeight: true }
}
