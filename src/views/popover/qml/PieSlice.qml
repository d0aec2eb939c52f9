import QtQuick
import QtQuick.Shapes
import Tov

// A wedge of the disc centred in the item, from 12 o'clock clockwise over `fraction` of a full turn
// (1 = the whole disc), filled with `color`. A new fraction is drawn at once, without animation.
Shape {
    id: slice

    property real fraction
    property color color
    readonly property real radius: Math.min(width, height) / 2
    readonly property real sweep: RowWidgets.sliceSweep(fraction)

    visible: sweep > 0
    // Small wedges need smoothing that the shape renderer only gives through multisampling.
    layer.enabled: true
    layer.samples: 4

    ShapePath {
        fillColor: slice.color
        fillRule: ShapePath.WindingFill
        strokeColor: "transparent"
        strokeWidth: 0
        startX: slice.width / 2
        startY: slice.height / 2

        PathAngleArc {
            centerX: slice.width / 2
            centerY: slice.height / 2
            radiusX: slice.radius
            radiusY: slice.radius
            startAngle: -90
            sweepAngle: slice.sweep
            moveToStart: false
        }
        PathLine {
            x: slice.width / 2
            y: slice.height / 2
        }
    }
}
