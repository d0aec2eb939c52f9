import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The search line under a screen's header: inside a field's edge, a magnifying glass, a plain text field,
// and a clear button while there is text. The screen owns the text: it gives `text` and takes each edit
// from `edited`.
Rectangle {
    id: search

    property string text
    property string placeholder
    readonly property alias field: field
    signal edited(string text)
    signal cleared()
    signal submitted()

    implicitHeight: row.implicitHeight + 10
    radius: 7
    color: Theme.controlBackground
    border.width: 1
    border.color: Theme.controlEdge

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 6
        spacing: 6

        SymbolIcon {
            name: "magnifyingglass"
            size: 12
            color: Theme.tertiary
        }
        TextField {
            id: field

            objectName: "searchField"
            text: search.text
            placeholderText: search.placeholder
            placeholderTextColor: Theme.tertiary
            color: Theme.primary
            selectionColor: Theme.selection
            selectedTextColor: color
            font.pixelSize: Theme.body
            padding: 0
            leftPadding: 0
            rightPadding: 0
            background: null
            selectByMouse: true
            Accessible.name: search.placeholder
            Layout.fillWidth: true
            onTextEdited: search.edited(text)
            onAccepted: search.submitted()
        }
        PlainButton {
            objectName: "clearSearchButton"
            visible: search.text !== ""
            symbol: "xmark.circle.fill"
            symbolSize: 12
            color: Theme.tertiary
            help: qsTr("Clear")
            onClicked: search.cleared()
        }
    }
}
