import QtQuick
import QtQuick.Layouts
import Tov

// One section of a grouped form: its title above (none when empty) and its rows on a rounded panel, a
// hairline between neighbouring rows.
ColumnLayout {
    id: section

    property string title
    default property alias rows: panelColumn.data

    spacing: 6
    Layout.fillWidth: true

    DataText {
        visible: section.title !== ""
        text: section.title
        font.pixelSize: Theme.body
        font.weight: Font.DemiBold
        color: Theme.secondary
        Layout.leftMargin: 4
        Accessible.role: Accessible.Heading
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: panelColumn.implicitHeight
        radius: 8
        color: Theme.fillFaint
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: panelColumn
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
        }
    }
}
