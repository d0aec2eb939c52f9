import QtQuick
import Tov

// Left of the camera housing: the most urgent state as an orange symbol, circled as the other screens draw
// it, that keeps swelling and shrinking while `pulse` is on, else the Tov icon turning once every 3 s while sessions work, else the Tov icon at
// rest. Drawn dark, in a 12 x 12 frame.
Item {
    id: view

    required property NotchViewModel viewModel
    // Off when the controller makes the view; on whenever the symbol appears; after a change of the most
    // urgent state, on while some session needs the user.
    property bool pulse: false

    readonly property string content: viewModel.leadingContent
    readonly property bool showsSymbol: content === "exclamationmark" || content === "questionmark"

    objectName: "notchCompactLeading"
    implicitWidth: 12
    implicitHeight: 12

    onShowsSymbolChanged: if (showsSymbol) pulse = true
    Component.onCompleted: if (showsSymbol) pulse = true

    Connections {
        target: view.viewModel
        function onMostUrgentStateChanged() {
            if (view.showsSymbol)
                view.pulse = view.viewModel.attentionCount > 0
        }
    }

    SymbolIcon {
        id: symbol
        objectName: "notchUrgentSymbol"
        visible: view.showsSymbol
        anchors.centerIn: parent
        name: view.content === "questionmark" ? "questionmark.circle.fill" : view.showsSymbol ? view.content : ""
        size: 9
        color: Theme.notch.orange

        SequentialAnimation on scale {
            running: view.pulse && symbol.visible
            loops: Animation.Infinite
            NumberAnimation { from: 1.0; to: 1.25; duration: 800; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1.25; to: 1.0; duration: 800; easing.type: Easing.InOutQuad }
            onRunningChanged: if (!running) symbol.scale = 1.0
        }
    }

    SymbolIcon {
        objectName: "notchWorkingIcon"
        visible: view.content === "working"
        anchors.centerIn: parent
        name: "MenuBarIcon"
        size: 10
        color: Theme.notch.working

        NumberAnimation on rotation {
            running: view.content === "working"
            from: 0
            to: 360
            duration: 3000
            loops: Animation.Infinite
            easing.type: Easing.Linear
        }
    }

    SymbolIcon {
        objectName: "notchIdleIcon"
        visible: view.content === "idle"
        anchors.centerIn: parent
        name: "MenuBarIcon"
        size: 10
        color: Theme.notch.idle
    }
}
