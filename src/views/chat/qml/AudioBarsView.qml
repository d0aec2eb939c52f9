import QtQuick
import Tov

// The microphone's last levels as red bars, oldest first, each as high as its level (3 at silence, 18
// at full scale), centred on one line.
Row {
    id: bars

    // The bars' heights, from the page's view model.
    property var heights: []

    spacing: 1.5

    Repeater {
        model: bars.heights.length

        Rectangle {
            required property int index

            objectName: "audioBar"
            anchors.verticalCenter: parent.verticalCenter
            width: 2.5
            height: bars.heights[index]
            radius: 1
            color: Theme.red

            Behavior on height {
                NumberAnimation { duration: 80; easing.type: Easing.OutQuad }
            }
        }
    }
}
