import QtQuick
import QtQuick.Layouts
import Tov

// What Tovarine does: six cards in three rows of two.
ColumnLayout {
    id: page

    required property OnboardingViewModel viewModel
    // What a screen reader hears as the page comes.
    readonly property string title: "What Tovarine Does"
    readonly property string summary: viewModel.capabilitySummary

    spacing: 16

    OnboardingHeading {
        text: page.title
        topPadding: 24
    }
    GridLayout {
        columns: 2
        columnSpacing: 8
        rowSpacing: 10
        // Cards fill their row's height, the tallest card's; the page's space stays below the grid.
        Layout.fillHeight: false
        Layout.fillWidth: true
        Layout.leftMargin: 32
        Layout.rightMargin: 32

        Repeater {
            model: page.viewModel.capabilityCards

            OnboardingCapabilityCard {
                required property var modelData

                symbol: modelData.symbol
                tint: Theme[modelData.color]
                title: modelData.title
                subtitle: modelData.subtitle
                note: modelData.note
                // Equal preferred widths share the row equally.
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 10
                Layout.minimumWidth: 10
            }
        }
    }
    Item { Layout.fillHeight: true }
}
