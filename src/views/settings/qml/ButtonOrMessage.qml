import QtQuick
import Tov

// A button that gives way to a message while there is one: each fades into the other's place, at the
// right edge. A screen reader hears the message as it comes, wherever the keyboard is. A button that has
// the keyboard keeps it while the message stands in its place, and shows again with it, so the user's
// place is kept; meanwhile, and while `busy` (its work runs, the button dimmed), it takes no press. The
// button's and the message's objectNames are the component's + "Button" / "Message".
Item {
    id: swap

    property alias buttonText: button.text
    property bool busy: false
    // What a screen reader calls the button, when its short text needs the row's context.
    property string buttonName: buttonText
    property string message
    property color messageColor: Theme.secondary
    // A long message wraps at this width.
    property real messageWidth: 250
    readonly property bool showsMessage: message !== ""
    // The message stays while it fades out.
    property string shownMessage
    signal clicked()

    onMessageChanged: if (message !== "") shownMessage = message
    Component.onCompleted: shownMessage = message

    implicitWidth: showsMessage ? Math.min(text.implicitWidth, messageWidth) : button.implicitWidth
    implicitHeight: Math.max(button.implicitHeight, text.implicitHeight)

    SettingsButton {
        id: button
        objectName: swap.objectName + "Button"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        opacity: swap.showsMessage ? 0 : swap.busy ? 0.45 : 1
        // Out of sight it stays in place while it has the keyboard.
        visible: opacity > 0 || activeFocus
        Accessible.name: swap.buttonName
        onClicked: if (!swap.showsMessage && !swap.busy) swap.clicked()
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }
    OutcomeLine {
        id: text
        objectName: swap.objectName + "Message"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, swap.messageWidth)
        text: swap.shownMessage
        horizontalAlignment: TextEdit.AlignRight
        font.pixelSize: Theme.body
        color: swap.messageColor
        opacity: swap.showsMessage ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }
}
