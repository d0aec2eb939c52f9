import QtQuick
import QtQuick.Layouts
import Tov

// The header of a screen the popover opens over its main list: its title centred over the full width, the
// Back control at the leading edge, then a divider.
ColumnLayout {
    id: header

    property string title
    readonly property alias backButton: backRow.button
    signal back()

    spacing: 0

    Item {
        implicitHeight: Math.max(titleText.implicitHeight, backRow.implicitHeight) + 20
        Layout.fillWidth: true

        DataText {
            id: titleText
            objectName: "screenTitle"
            anchors.centerIn: parent
            text: header.title
            font.pixelSize: Theme.body
            font.weight: Font.Medium
            color: Theme.primary
            elide: Text.ElideRight
            width: Math.min(implicitWidth, parent.width - 2 * backRow.implicitWidth - 28)
            horizontalAlignment: Text.AlignHCenter
        }
        BackButtonRow {
            id: backRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            onClicked: header.back()
        }
    }
    Rectangle {
        color: Theme.separator
        implicitHeight: 1
        Layout.fillWidth: true
    }
}
