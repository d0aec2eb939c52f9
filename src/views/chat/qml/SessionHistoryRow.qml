import QtQuick
import QtQuick.Layouts
import Tov

// One past session of the project page: its first prompt on one line (or "Session" and the start of its
// id) over its age. The whole row is clickable and lights up under the pointer.
ListRow {
    id: row

    property string title
    property string age

    objectName: "sessionHistoryRow"
    implicitHeight: content.implicitHeight + 12
    Accessible.name: title
    Accessible.description: age

    RowHighlight {
        anchors.fill: parent
        lit: hover.hovered
        duration: 150
    }
    HoverHandler {
        id: hover
    }

    RowLayout {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 8

        Item {
            implicitWidth: 14
            implicitHeight: bubble.implicitHeight
            SymbolIcon {
                id: bubble
                anchors.centerIn: parent
                name: "text.bubble"
                size: 11
                color: Theme.secondary
            }
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true

            DataText {
                objectName: "historyTitle"
                text: row.title
                font.pixelSize: Theme.callout
                color: Theme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            DataText {
                text: row.age
                font.pixelSize: Theme.caption
                color: Theme.tertiary
            }
        }
    }
}
