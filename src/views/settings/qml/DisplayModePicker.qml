import QtQuick
import QtQuick.Controls
import Tov

// A segmented picker of the display modes offered ("Tray", "Notch", "Both"), each choice a map of its
// "text" and its "value": a rounded frame around the segments, the chosen one filled with the accent
// colour, so that it shows in either palette. A screen reader hears a group of radio buttons named
// "Display Mode"; it is one stop of Tab, and the arrows choose.
Rectangle {
    id: picker

    property var choices: []
    property string mode
    readonly property bool offersMode: choices.some(choice => choice.value === mode)
    signal picked(string mode)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: segments.implicitHeight + 4
    radius: 7
    color: Theme.fillStrong
    border.width: 1
    border.color: Theme.border
    Accessible.role: Accessible.Grouping
    Accessible.name: "Display Mode"

    Row {
        id: segments
        x: 2
        y: 2

        Repeater {
            id: segmentRepeater

            model: picker.choices

            ChoiceButton {
                id: segment

                required property var modelData
                required property int index

                objectName: "displayMode_" + modelData.value
                text: modelData.text
                checked: picker.mode === modelData.value
                group: segmentRepeater
                // A stored mode this machine does not offer leaves the first one the group's stop.
                tabStop: checked || (!picker.offersMode && index === 0)
                leftPadding: 12
                rightPadding: 12
                topPadding: 3
                bottomPadding: 3
                font.pixelSize: Theme.body
                focusRadius: 5

                contentItem: DataText {
                    text: segment.text
                    font: segment.font
                    color: segment.checked ? Theme.textOnAccent : Theme.primary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 22
                    radius: 5
                    color: segment.checked ? Theme.accentFill
                                           : segment.down ? Theme.buttonFillPressed : segment.hovered ? Theme.fillHover : "transparent"
                }
                onClicked: picker.picked(modelData.value)
            }
        }
    }
}
