import QtQuick
import QtQuick.Layouts
import Tov

// One event's sound: its symbol and title, the picker and a preview button.
RowLayout {
    id: row

    required property OnboardingViewModel viewModel
    property string event
    property string symbol
    property color tint: Theme.primary
    property string title

    spacing: 8

    Item {
        implicitWidth: 20
        implicitHeight: 13
        SymbolIcon {
            anchors.centerIn: parent
            name: row.symbol
            size: 13
            color: row.tint
        }
    }
    DataText {
        text: row.title
        color: Theme.primary
        font.pixelSize: 13
    }
    Item { Layout.fillWidth: true }
    SoundPicker {
        objectName: "soundPicker-" + row.event
        small: true
        entries: row.viewModel.soundEntries
        selectedIndex: row.viewModel.soundSelectionIndexes[row.event] ?? -1
        selectionTitle: row.viewModel.soundSelectionTitles[row.event] ?? ""
        label: row.title
        Layout.preferredWidth: 110
        onOpening: row.viewModel.listSystemSounds()
        onChosen: index => row.viewModel.chooseSoundAt(row.event, index)
    }
    PlainButton {
        objectName: "soundPreview-" + row.event
        symbol: "play.fill"
        symbolSize: 9
        color: Theme.secondary
        help: "Preview sound for " + row.title
        onClicked: row.viewModel.previewSound(row.event)
    }
}
