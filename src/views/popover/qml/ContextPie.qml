import QtQuick
import QtQuick.Controls
import Tov

// How much of a session's context window is in use: a faint full disc with the used share on top.
Item {
    id: pie

    // Percent of the context window in use; outside 0 to 100 it is drawn as it is.
    property int used

    implicitWidth: 12
    implicitHeight: 12

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.fillStrong
    }
    PieSlice {
        objectName: "pieSlice"
        anchors.fill: parent
        fraction: RowWidgets.pieFraction(pie.used)
        color: Theme.quaternary
    }
    HoverHandler {
        id: hover
    }

    Loader {
        active: hover.hovered
        sourceComponent: DataToolTip {
            parent: pie
            text: RowWidgets.pieToolTip(pie.used)
            // Opened once made, so that its delay holds as for any tool tip.
            Component.onCompleted: open()
        }
    }
}
