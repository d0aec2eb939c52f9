import QtQuick
import QtQuick.Layouts
import Tov

// What lies behind a sentence of failure (a program's or a reader's own words), shown on request: a link
// "Show Details" that becomes "Hide Details", and the details below it, wrapped to the room there is and
// selectable, so that they can be copied. Another failure's details start closed. The link's and the
// text's objectNames are the component's + "Button" / "Text".
ColumnLayout {
    id: disclosure

    property string details
    property bool opened: false
    property int horizontalAlignment: TextEdit.AlignLeft

    visible: details !== ""
    spacing: 4

    onDetailsChanged: opened = false

    PlainButton {
        objectName: disclosure.objectName + "Button"
        text: disclosure.opened ? qsTr("Hide Details") : qsTr("Show Details")
        font.pixelSize: Theme.caption
        font.weight: Font.Medium
        color: Theme.accent
        Layout.alignment: disclosure.Layout.alignment
        onClicked: disclosure.opened = !disclosure.opened
    }
    TextEdit {
        objectName: disclosure.objectName + "Text"
        visible: disclosure.opened
        text: disclosure.details
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        font.pixelSize: Theme.caption
        color: Theme.secondary
        selectionColor: Theme.selection
        selectedTextColor: color
        wrapMode: TextEdit.Wrap
        horizontalAlignment: disclosure.horizontalAlignment
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
