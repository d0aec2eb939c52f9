import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// A segmented picker of the display modes: "Menu Bar", "Notch", "Both".
RowLayout {
    id: picker

    property string mode
    signal picked(string mode)

    spacing: 0

    Repeater {
        model: [{ text: "Menu Bar", value: "menuBar" }, { text: "Notch", value: "notch" }, { text: "Both", value: "both" }]

        SettingsButton {
            objectName: "displayMode_" + modelData.value
            text: modelData.text
            checkable: true
            checked: picker.mode === modelData.value
            onClicked: picker.picked(modelData.value)
        }
    }
}
