import QtQuick
import Tov

// Three dots that rise and fall one after another while the agent works.
Row {
    id: indicator

    // Set when the indicator comes on screen; nothing sets it back.
    property bool animate: false

    spacing: 3
    Component.onCompleted: animate = true

    Repeater {
        model: 3

        Rectangle {
            id: dot
            required property int index
            objectName: "typingDot"
            width: 4
            height: 4
            radius: 2
            color: Theme.quaternary
            transform: Translate { id: lift }

            SequentialAnimation {
                running: indicator.animate
                PauseAnimation { duration: dot.index * 150 }
                SequentialAnimation {
                    loops: Animation.Infinite
                    NumberAnimation { target: lift; property: "y"; from: 0; to: -3; duration: 400; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: lift; property: "y"; from: -3; to: 0; duration: 400; easing.type: Easing.InOutQuad }
                }
            }
        }
    }
}
