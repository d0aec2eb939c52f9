import QtQuick
import QtQuick.Layouts
import Tov

// A sound for each event, each with its picker and a preview button.
ColumnLayout {
    id: page

    required property OnboardingViewModel viewModel
    // What a screen reader hears as the page comes.
    readonly property string title: "Configure Sounds"
    readonly property string summary: paragraph.text

    spacing: 16

    Item { Layout.fillHeight: true }
    SymbolIcon {
        name: "speaker.wave.2.fill"
        size: 36
        color: Theme.orange
        Layout.alignment: Qt.AlignHCenter
    }
    OnboardingHeading {
        text: page.title
    }
    OnboardingParagraph {
        id: paragraph
        text: "Tovarine plays a sound when sessions need attention.\nPick a sound for each event, or turn them off."
    }
    ColumnLayout {
        spacing: 10
        Layout.fillWidth: true
        Layout.leftMargin: 60
        Layout.rightMargin: 60
        Layout.topMargin: 4

        Repeater {
            model: page.viewModel.soundRows

            OnboardingSoundRow {
                required property var modelData

                objectName: "onboardingSoundRow-" + modelData.event
                viewModel: page.viewModel
                event: modelData.event
                symbol: modelData.symbol
                tint: Theme[modelData.color]
                title: modelData.title
                Layout.fillWidth: true
            }
        }
    }
    DataText {
        text: "You can also use custom sound files later in Settings."
        color: Theme.tertiary
        font.pixelSize: Theme.caption
        Layout.alignment: Qt.AlignHCenter
    }
    Item { Layout.fillHeight: true }
}
