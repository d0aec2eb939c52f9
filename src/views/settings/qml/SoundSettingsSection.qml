import QtQuick
import QtQuick.Layouts
import Tov

// The Sounds section of the General tab: the switch for every sound, and one row per event while it
// is on.
SettingsSection {
    id: section

    required property GeneralSettingsViewModel viewModel

    title: "Sounds"

    SettingsSwitchRow {
        objectName: "soundsEnabled"
        label: "Sounds"
        separator: false
        checked: section.viewModel.settings.soundsEnabled
        onToggled: checked => section.viewModel.settings.soundsEnabled = checked
    }

    Repeater {
        model: section.viewModel.soundRows

        SoundChoiceRow {
            required property SoundSettingRow modelData
            row: modelData
            visible: section.viewModel.showsSoundRows
        }
    }
}
