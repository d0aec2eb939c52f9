import QtQuick
import Tov

// A fenced code block of a message: its language label when it has one, then its code in the code font,
// on a rounded frame. Items given to it are drawn inside the frame under the code, followed by
// `tailCode`: the block a collapsed message's cut runs through holds its first lines, the button that
// draws the message whole, and its last lines. Unframed, it draws those items alone: a cut in prose.
Item {
    id: block

    property string lang
    property string code
    property string tailCode
    property bool isUser: false
    property bool framed: true
    // A whole block shows its code even when that is empty; a cut block leaves out an empty half.
    property bool showsEmptyCode: true
    default property alias middle: middleColumn.data

    implicitHeight: frame.height + (framed ? 4 : 0)

    component CodeText: TextEdit {
        width: parent.width
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        readOnly: true
        selectByMouse: true
        // The bubble reads the whole message.
        Accessible.ignored: true
        font.family: Theme.monospaceFamily
        font.pixelSize: 11
        color: block.isUser ? Theme.textOnAccent : Theme.primary
        selectionColor: block.isUser ? Theme.accentSelection : Theme.selection
        selectedTextColor: color
        leftPadding: 8
        rightPadding: 8
    }

    Rectangle {
        id: frame

        readonly property real endPadding: block.lang !== "" ? 4 : 6

        y: block.framed ? 2 : 0
        width: parent.width
        height: column.implicitHeight
        radius: 6
        color: !block.framed ? "transparent"
                             : block.isUser ? Theme.accentInnerFill : Theme.fillHover

        Column {
            id: column
            width: parent.width

            DataText {
                objectName: "codeLanguage"
                visible: block.framed && block.lang !== ""
                text: block.lang
                font.family: Theme.monospaceFamily
                font.pixelSize: 9
                font.weight: Font.Medium
                color: block.isUser ? Theme.textOnAccent : Theme.secondary
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 2
                Accessible.ignored: true
            }
            CodeText {
                objectName: "code"
                visible: block.framed && (block.code !== "" || block.showsEmptyCode)
                text: block.code
                topPadding: frame.endPadding
                // Lines that go on under the items given run up to them.
                bottomPadding: middleColumn.children.length > 0 ? 0 : frame.endPadding
            }
            Column {
                id: middleColumn
                width: parent.width
            }
            CodeText {
                objectName: "codeTail"
                visible: block.framed && block.tailCode !== ""
                text: block.tailCode
                topPadding: 0
                bottomPadding: frame.endPadding
            }
        }
    }
}
