import QtQuick
import QtQuick.Layouts
import Tov

// A clickable row of the project page and the resume screen: a tinted symbol, a title over a one-line
// subtitle, and a chevron. The whole row is clickable and lights up under the pointer.
ListRow {
    id: row

    property string icon
    property string title
    property string subtitle
    property color color: Theme.primary
    signal clicked()

    implicitHeight: content.implicitHeight + 16
    Accessible.name: title
    Accessible.description: subtitle
    onTapped: row.clicked()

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
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10

        Item {
            implicitWidth: 20
            implicitHeight: symbol.implicitHeight
            SymbolIcon {
                id: symbol
                anchors.centerIn: parent
                name: row.icon
                size: 14
                color: row.color
            }
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true

            DataText {
                text: row.title
                font.pixelSize: Theme.body
                font.weight: Font.Medium
                color: Theme.primary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            DataText {
                text: row.subtitle
                font.pixelSize: Theme.caption
                color: Theme.tertiary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
        SymbolIcon {
            name: "chevron.right"
            size: 10
            color: Theme.quaternary
        }
    }
}
