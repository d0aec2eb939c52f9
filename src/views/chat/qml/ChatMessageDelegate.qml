import QtQuick
import Tov

// One row of a chat's message list: a tool row for a tool use or a command, a chat bubble for the rest.
// Made for a list view over a ChatMessageListModel, whose roles it takes; give it `messages`, the model,
// so that the bubble's button expands the message and a clicked link opens through the model:
//
//     ListView { model: messages; delegate: ChatMessageDelegate { width: ListView.view.width; messages: page.messages } }
Item {
    id: row

    required property string messageId
    required property string kind
    required property bool isUser
    required property string text
    required property var segments
    required property var headSegments
    required property var tailSegments
    required property var codeAtCut
    required property bool isCollapsed
    required property string expandLabel
    required property string toolLabel
    required property string toolIcon
    required property bool isCommand
    required property var toolSummary
    required property bool showsToolSummary
    required property string spokenText

    property ChatMessageListModel messages
    // Why a link the user clicked in the message did not open, said under it.
    property string linkFailure

    implicitHeight: (content.item ? content.item.implicitHeight : 0)
                    + (linkFailureLine.visible ? linkFailureLine.height + 4 : 0)

    Loader {
        id: content
        width: row.width
        sourceComponent: row.kind === "toolUse" ? toolRow : chatBubble
    }

    Component {
        id: chatBubble

        ChatBubble {
            objectName: "chatBubble"
            width: row.width
            messageId: row.messageId
            isUser: row.isUser
            text: row.text
            spokenText: row.spokenText
            segments: row.segments
            headSegments: row.headSegments
            tailSegments: row.tailSegments
            codeAtCut: row.codeAtCut
            isCollapsed: row.isCollapsed
            expandLabel: row.expandLabel
            onExpandRequested: id => row.messages && row.messages.expand(id)
            onLinkActivated: link => row.linkFailure = row.messages ? row.messages.openLink(link) : ""
        }
    }

    Component {
        id: toolRow

        ToolUseRow {
            objectName: "toolUseRow"
            width: row.width
            toolLabel: row.toolLabel
            toolIcon: row.toolIcon
            isCommand: row.isCommand
            toolSummary: row.toolSummary
            showsToolSummary: row.showsToolSummary
            spokenText: row.spokenText
        }
    }

    OutcomeLine {
        id: linkFailureLine
        objectName: "linkFailure"
        visible: text !== ""
        text: row.linkFailure
        x: row.isUser ? row.width - width : 0
        y: content.height + 4
        width: Math.min(implicitWidth, row.width - 24)
        horizontalAlignment: row.isUser ? TextEdit.AlignRight : TextEdit.AlignLeft
        font.pixelSize: Theme.caption
        color: Theme.orange
    }
}
