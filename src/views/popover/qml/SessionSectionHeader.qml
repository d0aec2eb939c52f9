import QtQuick
import QtQuick.Layouts
import Tov

// Heads one section of the session list: its title in small capitals and, from two sessions on, the count.
// The list sets tint for each section; the header does not draw it. A screen reader reads it as one
// heading, title and count together (a plain item: a Control would set its own role over the heading's).
Item {
    id: header

    property string title
    property int count
    property color tint
    // The row of title and count, inset 8 at the sides, 10 above and 2 below.
    readonly property alias contentItem: content

    implicitWidth: content.implicitWidth + 16
    implicitHeight: content.implicitHeight + 12

    Accessible.role: Accessible.Heading
    Accessible.name: RowWidgets.headerSpoken(header.title, header.count)

    RowLayout {
        id: content

        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 10
        anchors.bottomMargin: 2
        spacing: 4

        DataText {
            objectName: "sectionTitle"
            text: RowWidgets.headerTitle(header.title)
            font.pixelSize: Theme.sectionHeader
            font.weight: Font.Bold
            font.letterSpacing: 0.5
            color: Theme.tertiary
            Accessible.ignored: true
            Layout.alignment: Qt.AlignVCenter
        }
        DataText {
            objectName: "sectionCountDot"
            visible: RowWidgets.headerShowsCount(header.count)
            text: "\u00b7"
            font.pixelSize: Theme.body
            color: Theme.quaternary
            Accessible.ignored: true
            Layout.alignment: Qt.AlignVCenter
        }
        DataText {
            objectName: "sectionCount"
            visible: RowWidgets.headerShowsCount(header.count)
            text: RowWidgets.headerCountText(header.count)
            font.pixelSize: Theme.sectionHeader
            font.weight: Font.Medium
            color: Theme.tertiary
            Accessible.ignored: true
            Layout.alignment: Qt.AlignVCenter
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
