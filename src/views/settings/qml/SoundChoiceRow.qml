import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The sound of one event: its label and symbol, a picker of "None", the system sounds, a chosen file and
// "Custom…", and a button that plays the choice.
SettingsRow {
    id: choice

    required property SoundSettingRow row

    objectName: "soundRow_" + row.key

    RowLayout {
        spacing: 6
        Layout.fillWidth: true

        SymbolIcon {
            name: choice.row.symbol
            size: Theme.body
            color: Theme.secondary
        }
        DataText {
            text: choice.row.label
            font.pixelSize: Theme.body
            color: Theme.primary
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        SoundPicker {
            objectName: "soundPicker_" + choice.row.key
            entries: choice.row.entries
            selectedIndex: choice.row.selectedIndex
            selectionTitle: choice.row.selectionTitle
            label: choice.row.label
            Layout.preferredWidth: 120
            onChosen: index => choice.row.choose(index)
        }
        PlainButton {
            objectName: "soundPreview_" + choice.row.key
            symbol: "play.fill"
            symbolSize: 9
            color: Theme.secondary
            help: "Preview sound for " + choice.row.label
            onClicked: choice.row.preview()
        }
    }
}
