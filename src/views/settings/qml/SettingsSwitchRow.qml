import QtQuick
import QtQuick.Controls
import Tov

// A row whose control is a switch. `toggled` comes only from the user's action, never from a change of
// `checked`, so that showing a setting never writes it. The switch always shows `checked`: the user's
// toggle asks for the change, and a setting that refuses it (a failed registration) puts the switch back.
// The switch's objectName is the row's + "Switch".
SettingsRow {
    id: row

    property bool checked
    signal toggled(bool checked)

    Switch {
        id: control

        objectName: row.objectName + "Switch"
        checked: row.checked
        padding: 0
        implicitWidth: track.implicitWidth
        implicitHeight: track.implicitHeight
        onToggled: {
            row.toggled(checked)
            // The toggle replaced the binding with the switch's own state: show the setting's again.
            checked = Qt.binding(() => row.checked)
        }
        Accessible.name: row.label
        Accessible.onPressAction: toggle(), toggled()

        FocusRing {
            inset: -3
            radius: height / 2 + 3
        }

        // A rounded track with a round knob, drawn the same in every Qt style and palette.
        indicator: Rectangle {
            id: track

            implicitWidth: 32
            implicitHeight: 18
            radius: height / 2
            opacity: control.enabled ? 1 : 0.5
            color: control.checked ? Theme.accentFill : Theme.switchTrack
            Behavior on color {
                ColorAnimation { duration: 120 }
            }

            Rectangle {
                width: 14
                height: 14
                radius: 7
                y: 2
                x: control.checked ? track.width - width - 2 : 2
                color: Theme.textOnAccent
                Behavior on x {
                    NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                }
            }
        }
        contentItem: Item {}
    }
}
