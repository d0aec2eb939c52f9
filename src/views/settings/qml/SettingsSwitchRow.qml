import QtQuick
import QtQuick.Controls
import Tov

// A row whose control is a switch. `toggled` comes only from the user's action, never from a change of
// `checked`, so that showing a setting never writes it. The switch's objectName is the row's + "Switch".
SettingsRow {
    id: row

    property bool checked
    signal toggled(bool checked)

    Switch {
        objectName: row.objectName + "Switch"
        checked: row.checked
        padding: 0
        onToggled: row.toggled(checked)
        Accessible.name: row.label
        Accessible.onPressAction: toggle(), toggled()
    }
}
