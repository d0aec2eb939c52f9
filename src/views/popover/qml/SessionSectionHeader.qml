import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// Heads one section of the session list: its title in small capitals and, from two sessions on, the count.
// The list sets tint for each section; the header does not draw it.
Control {
    id: header

    property string title
    property int count
    property color tint

    leftPadding: 8
    rightPadding: 8
    topPadding: 10
    bottomPadding: 2

    // Read before the rows it heads, not after the first of them.
    onYChanged: RowWidgets.stackBeforeItsRows(header)
    Component.onCompleted: RowWidgets.stackBeforeItsRows(header)

    contentItem: RowLayout {
        spacing: 4

        DataText {
            objectName: "sectionTitle"
            text: RowWidgets.headerTitle(header.title)
            font.pixelSize: Theme.sectionHeader
            font.weight: Font.Bold
            font.letterSpacing: 0.5
            color: Theme.tertiary
            Layout.alignment: Qt.AlignVCenter
        }
        DataText {
            objectName: "sectionCountDot"
            visible: RowWidgets.headerShowsCount(header.count)
            text: "\u00b7"
            font.pixelSize: Theme.body
            color: Theme.quaternary
            Layout.alignment: Qt.AlignVCenter
        }
        DataText {
            objectName: "sectionCount"
            visible: RowWidgets.headerShowsCount(header.count)
            text: RowWidgets.headerCountText(header.count)
            font.pixelSize: Theme.sectionHeader
            font.weight: Font.Medium
            color: Theme.tertiary
            Layout.alignment: Qt.AlignVCenter
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
