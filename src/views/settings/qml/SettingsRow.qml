import QtQuick
import QtQuick.Layouts
import Tov

// A row of a grouped form: its label on the left and its control on the right. The first row of a
// section has no line above it.
Item {
    id: row

    property string label
    property bool separator: true
    default property alias content: contentRow.data

    Layout.fillWidth: true
    implicitHeight: Math.max(36, contentRow.implicitHeight + 12)

    Rectangle {
        visible: row.separator
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        height: 1
        color: Theme.separator
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8

        DataText {
            visible: row.label !== ""
            text: row.label
            font.pixelSize: Theme.body
            color: Theme.primary
            elide: Text.ElideRight
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
        }
        RowLayout {
            id: contentRow
            spacing: 6
            Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
            // Without a label the control takes the row, from its left edge.
            Layout.fillWidth: row.label === ""
        }
    }
}
