import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// A segmented picker of the display modes offered ("Tray", "Notch", "Both"), each choice a map of its
// "text" and its "value".
RowLayout {
    id: picker

    property var choices: []
    property string mode
    signal picked(string mode)

    spacing: 0

    Repeater {
        model: picker.choices

        SettingsButton {
            objectName: "displayMode_" + modelData.value
            text: modelData.text
            // Marked by the stored mode alone: a checkable button would unmark itself on a second click.
            checked: picker.mode === modelData.value
            // The marked segment in the accent colour, which both palettes tell apart from the others.
            highlighted: checked
            onClicked: picker.picked(modelData.value)
        }
    }
}
