import QtQuick
import Tov

// The text of one chat message: its prose as rich text, its fenced code in framed blocks, one under the
// other. It is as wide as its widest line, at most maximumWidth; a code block takes all of maximumWidth.
// Everything in it can be selected and copied.
Column {
    id: markdown

    // The segments of ChatMessageListModel's segments roles: {"kind": "text", "html"} or
    // {"kind": "code", "lang", "code"}.
    property var segments: []
    property bool isUser: false
    property real maximumWidth: 300

    // A link in the prose was clicked; ChatMessageListModel.openLink decides whether it opens.
    signal linkActivated(string link)

    spacing: 4

    Repeater {
        model: markdown.segments

        delegate: Loader {
            required property var modelData
            sourceComponent: modelData.kind === "code" ? codeBlock : prose

            Component {
                id: prose

                TextEdit {
                    objectName: "markdownProse"
                    width: Math.min(Math.ceil(implicitWidth), markdown.maximumWidth)
                    text: modelData.html
                    textFormat: TextEdit.RichText
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    // The bubble reads the whole message.
                    Accessible.ignored: true
                    font.pixelSize: Theme.callout
                    color: markdown.isUser ? Theme.textOnAccent : Theme.primary
                    selectionColor: markdown.isUser ? Theme.accentSelection : Theme.selection
                    selectedTextColor: color
                    onLinkActivated: link => markdown.linkActivated(link)

                    HoverHandler {
                        cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
                    }
                }
            }

            Component {
                id: codeBlock

                CodeBlock {
                    objectName: "markdownCodeBlock"
                    width: markdown.maximumWidth
                    lang: modelData.lang
                    code: modelData.code
                    isUser: markdown.isUser
                }
            }
        }
    }
}
