import QtQuick
import QtQuick.Shapes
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

    // A path, not a rounded rectangle: drawn anew at every scale, so the swelling dot stays round.
    Shape {
        id: disc
        objectName: "pulsingDisc"
        anchors.fill: parent
        antialiasing: true

        ShapePath {
            strokeColor: "transparent"
            fillColor: dot.color
            PathAngleArc {
                centerX: disc.width / 2
                centerY: disc.height / 2
                radiusX: disc.width / 2
                radiusY: disc.height / 2
                startAngle: 0
                sweepAngle: 360
            }
        }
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
