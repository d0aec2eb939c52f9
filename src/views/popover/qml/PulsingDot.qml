import QtQuick
import Tov

// A 7 x 7 dot that, once shown, swells to 1.3 times its size and fades to 0.6 and back, one way a second,
// for as long as it lives. Its layout size stays 7 x 7 while it pulses.
Item {
    id: dot

    property color color
    property bool pulse: false

    implicitWidth: 7
    implicitHeight: 7
    Component.onCompleted: pulse = true

    Rectangle {
        id: disc
        objectName: "pulsingDisc"
        anchors.fill: parent
        radius: width / 2
        color: dot.color
    }

    SequentialAnimation {
        running: dot.pulse
        loops: Animation.Infinite

        ParallelAnimation {
            NumberAnimation { target: disc; property: "scale"; from: 1.0; to: 1.3; duration: 1000; easing.type: Easing.InOutQuad }
            NumberAnimation { target: disc; property: "opacity"; from: 1.0; to: 0.6; duration: 1000; easing.type: Easing.InOutQuad }
        }
        ParallelAnimation {
            NumberAnimation { target: disc; property: "scale"; from: 1.3; to: 1.0; duration: 1000; easing.type: Easing.InOutQuad }
            NumberAnimation { target: disc; property: "opacity"; from: 0.6; to: 1.0; duration: 1000; easing.type: Easing.InOutQuad }
        }
    }
}
