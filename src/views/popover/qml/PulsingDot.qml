import QtQuick
import QtQuick.Shapes
import QtQuick.Window
import Tov

// A 7 x 7 dot that swells to 1.3 times its size and fades to 0.8 (no further: the state mark still stands
// out at 3:1) and back, one way a second (ease in and out), for as long as it is seen. Its layout size
// stays 7 x 7 while it pulses. It pulses by the clock all marks share, and rests while it is hidden, while
// `pulse` is cleared (its row scrolled out of sight) and while its window is hidden or minimised.
Item {
    id: dot

    property color color
    property bool pulse: true
    // 0 at rest, 1 swollen: the way out and back of each two seconds, eased in and out.
    readonly property real swell: {
        const t = hand.time % 2000 / 1000
        const x = t < 1 ? t : 2 - t
        return x < 0.5 ? 2 * x * x : 1 - (2 - 2 * x) * (2 - 2 * x) / 2
    }

    implicitWidth: 7
    implicitHeight: 7

    // A path, not a rounded rectangle: drawn anew at every scale, so the swelling dot stays round.
    Shape {
        id: disc
        objectName: "pulsingDisc"
        anchors.fill: parent
        antialiasing: true
        scale: 1 + 0.3 * dot.swell
        opacity: 1 - 0.2 * dot.swell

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

    ClockHand {
        id: hand
        running: dot.pulse && dot.visible && dot.Window.visibility !== Window.Hidden
                 && dot.Window.visibility !== Window.Minimized
    }
}
