import QtQuick
import QtQuick.Layouts
import Tov

// One recent project of the new-session picker: its name over its path (the home folder written "~",
// shortened in the middle), and when it was last used. The whole row is clickable and lights up under the
// pointer.
Item {
    id: row

    property string name
    property string displayPath
    property string age
    property bool highlighted: false
    signal tapped()

    objectName: "projectPickerRow"
    implicitHeight: content.implicitHeight + 16
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.description: displayPath
    Accessible.onPressAction: row.tapped()

    RowHighlight {
        anchors.fill: parent
        lit: row.highlighted || hover.hovered
    }
    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: row.tapped()
    }

    RowLayout {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 10

        Item {
            implicitWidth: 18
            implicitHeight: folder.implicitHeight
            SymbolIcon {
                id: folder
                anchors.centerIn: parent
                name: "folder"
                size: 12
                color: Theme.secondary
            }
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true

            DataText {
                objectName: "projectName"
                text: row.name
                font.pixelSize: Theme.body
                font.weight: Font.Medium
                color: Theme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            DataText {
                objectName: "projectPath"
                text: row.displayPath
                font.pixelSize: Theme.caption
                color: Theme.tertiary
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
        DataText {
            text: row.age
            font.pixelSize: Theme.caption
            color: Theme.tertiary
        }
        SymbolIcon {
            name: "chevron.right"
            size: 10
            color: Theme.quaternary
        }
    }
}
