import QtQuick
import QtQuick.Layouts
import Tov

// The session browser's first row: "New Session", which leads to the project picker. The whole row is
// clickable; it lights up under the pointer and when the keyboard highlights it.
ListRow {
    id: row

    property bool highlighted: false

    objectName: "newSessionRow"
    implicitHeight: content.implicitHeight + 16
    Accessible.name: qsTr("New Session")

    RowHighlight {
        anchors.fill: parent
        lit: row.highlighted || hover.hovered
    }
    HoverHandler {
        id: hover
    }

    RowLayout {
        id: content

        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10

        Item {
            implicitWidth: 20
            implicitHeight: plus.implicitHeight
            SymbolIcon {
                id: plus
                anchors.centerIn: parent
                name: "plus.circle.fill"
                size: 14
                color: Theme.orange
            }
        }
        DataText {
            text: qsTr("New Session")
            font.pixelSize: Theme.body
            font.weight: Font.Medium
            color: Theme.primary
            Layout.fillWidth: true
        }
        SymbolIcon {
            name: "chevron.right"
            size: 10
            color: Theme.quaternary
        }
    }
}
