import QtQuick
import Tov

// One dot a step: the current one orange, the others grey.
Row {
    id: indicator

    property int count: 0
    property int current: 0

    spacing: 6

    Repeater {
        model: indicator.count

        Rectangle {
            required property int index

            objectName: "onboardingStepDot"
            width: 6
            height: 6
            radius: 3
            color: index === indicator.current ? Theme.orange : Theme.controlEdge
            Behavior on color {
                ColorAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }
        }
    }
}
