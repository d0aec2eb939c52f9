import QtQuick
import Tov

// One user or assistant message. The user's sits at the trailing edge in an accent-coloured bubble, the
// agent's text at the leading edge without one; neither comes within 24 of the opposite edge. A long
// message shows its first and last lines around a button that draws it whole; when the cut runs through a
// code block, the button sits inside that block, between its lines. It draws what it is given:
// the row of ChatMessageListModel, whose expand() the button asks for through expandRequested.
Item {
    id: bubble

    property string messageId
    property bool isUser: false
    // The whole message as written.
    property string text
    // What a screen reader reads of the bubble, in one piece: the text without its markdown.
    property string spokenText: text
    property var segments: []
    property var headSegments: []
    property var tailSegments: []
    // The code block the cut runs through ({"lang", "head", "tail"}), or an empty map when it falls in prose.
    property var codeAtCut: ({})
    readonly property bool cutsCode: codeAtCut.lang !== undefined
    property bool isCollapsed: false
    property string expandLabel

    signal expandRequested(string messageId)
    signal linkActivated(string link)

    readonly property real sidePadding: isUser ? 12 : 0
    readonly property real endPadding: isUser ? 8 : 4
    readonly property real textWidth: Math.max(0, width - 24 - 2 * sidePadding)

    implicitWidth: 300
    implicitHeight: background.height

    // One item for a screen reader, whose name says who wrote the message and what it says; the drawn
    // pieces under it (prose, code, the first and last lines) are not read again.
    Accessible.role: Accessible.StaticText
    Accessible.name: (isUser ? qsTr("You") : qsTr("Claude")) + ": " + spokenText
    Accessible.focusable: false

    Rectangle {
        id: background
        objectName: "bubbleBackground"
        x: bubble.isUser ? bubble.width - width : 0
        width: body.width + 2 * bubble.sidePadding
        height: body.height + 2 * bubble.endPadding
        radius: bubble.isUser ? 16 : 0
        color: bubble.isUser ? Theme.accentFill : "transparent"
        clip: true

        Behavior on height {
            enabled: bubble.expanding
            NumberAnimation {
                duration: 150
                easing.type: Easing.InOutQuad
                onRunningChanged: if (!running) bubble.expanding = false
            }
        }

        Column {
            id: body
            x: bubble.sidePadding
            y: bubble.endPadding
            width: bubble.isCollapsed
                ? Math.max(head.width, tail.width, bubble.cutsCode ? bubble.textWidth : expandButton.implicitWidth)
                : whole.width

            MarkdownText {
                id: whole
                objectName: "bubbleText"
                visible: !bubble.isCollapsed
                segments: bubble.segments
                isUser: bubble.isUser
                maximumWidth: bubble.textWidth
                onLinkActivated: link => bubble.linkActivated(link)
            }
            MarkdownText {
                id: head
                objectName: "bubbleHead"
                visible: bubble.isCollapsed
                segments: bubble.headSegments
                isUser: bubble.isUser
                maximumWidth: bubble.textWidth
                onLinkActivated: link => bubble.linkActivated(link)
            }
            CodeBlock {
                id: cutBlock
                objectName: "cutBlock"
                visible: bubble.isCollapsed
                width: body.width
                framed: bubble.cutsCode
                showsEmptyCode: false
                isUser: bubble.isUser
                lang: bubble.codeAtCut.lang ?? ""
                code: bubble.codeAtCut.head ?? ""
                tailCode: bubble.codeAtCut.tail ?? ""

                PlainButton {
                    id: expandButton
                    objectName: "expandButton"
                    width: cutBlock.width
                    text: bubble.expandLabel
                    topPadding: 6
                    bottomPadding: 6
                    font.pixelSize: Theme.caption
                    font.weight: Font.Medium
                    // A link, as "Show All" and "Show Details" are; on the user's own bubble, its label's colour.
                    color: bubble.isUser ? Theme.textOnAccent : Theme.accent
                    contentItem: DataText {
                        text: expandButton.text
                        font: expandButton.font
                        color: expandButton.color
                        horizontalAlignment: Text.AlignHCenter
                    }
                    onClicked: {
                        bubble.expanding = true
                        bubble.expandRequested(bubble.messageId)
                    }
                }
            }
            MarkdownText {
                id: tail
                objectName: "bubbleTail"
                visible: bubble.isCollapsed
                segments: bubble.tailSegments
                isUser: bubble.isUser
                maximumWidth: bubble.textWidth
                onLinkActivated: link => bubble.linkActivated(link)
            }
        }
    }

    // Only the change the button makes is animated; a bubble drawn anew takes its size at once.
    property bool expanding: false
}
