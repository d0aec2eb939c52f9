import QtQuick
import QtQuick.Layouts
import Tov

// One tool use of the agent, at the leading edge, or one command the user ran, at the trailing edge like
// the user's bubbles: a thin bar, the tool's symbol, its name and the one-line summary of its input.
Item {
    id: row

    property string toolLabel
    property string toolIcon: "wrench"
    property bool isCommand: false
    property var toolSummary
    property bool showsToolSummary: false

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight + 2

    RowLayout {
        id: content
        y: 1
        x: row.isCommand ? row.width - width : 0
        // Whole pixels: a layout given a fraction less than its texts ask for cuts the last one short.
        width: Math.min(Math.ceil(implicitWidth), row.width)
        spacing: 5

        Rectangle {
            implicitWidth: 2
            implicitHeight: 14
            radius: 1
            color: Theme.separator
        }
        SymbolIcon {
            objectName: "toolIcon"
            name: row.toolIcon
            size: 9
            color: Theme.quaternary
        }
        DataText {
            objectName: "toolName"
            text: row.toolLabel
            font.family: Theme.monospaceFamily
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            color: Theme.tertiary
        }
        DataText {
            objectName: "toolSummary"
            visible: row.showsToolSummary
            text: row.showsToolSummary ? row.toolSummary : ""
            font.pixelSize: Theme.caption
            color: Theme.tertiary
            maximumLineCount: 1
            elide: Text.ElideMiddle
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(implicitWidth)
        }
    }
}
