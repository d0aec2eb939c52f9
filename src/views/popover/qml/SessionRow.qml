import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// One session of the main list: its state mark, project, branch and context, what it is doing, and the
// quick answers (Allow, Deny, Always Allow; a question's first options). A tap opens its chat; the context
// menu offers the chat, the terminal and terminating it.
//
// From the keyboard it is one stop of Tab while `tabStop` (the list's current row), followed by its own
// buttons; Return, Enter or Space open its chat, the menu key or Shift+F10 its context menu, and Left and
// Right move between its permission answers. A screen reader reads it as one list item, its state and
// texts in its name and description, then its buttons.
Item {
    id: row

    required property SessionRowViewModel viewModel
    // Whether its state mark moves: the list clears it while the row is scrolled out of sight.
    property bool animates: true
    // Whether Tab stops at it and its buttons.
    property bool tabStop: true
    // Its chat was opened from the keyboard: the list gives this row the keyboard again when the chat closes.
    signal openedFromKeyboard()

    objectName: "sessionRow"
    implicitHeight: content.implicitHeight + 16
    // Kept while it has the keyboard: Qt cannot take it from the item that has it.
    activeFocusOnTab: tabStop || activeFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: viewModel.accessibleName
    Accessible.description: viewModel.accessibleDescription
    Accessible.onPressAction: row.viewModel.tap()

    Keys.onReturnPressed: row.openFromKeyboard()
    Keys.onEnterPressed: row.openFromKeyboard()
    Keys.onSpacePressed: row.openFromKeyboard()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            contextMenu.popup(row, 12, row.height / 2)
            event.accepted = true
        }
    }

    function openFromKeyboard() {
        row.openedFromKeyboard()
        row.viewModel.tap()
    }

    FocusRing {
        radius: 8
    }

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 8
        color: {
            const hovered = hover.hovered
            if (row.viewModel.waitsForUser)
                return hovered ? Theme.orangeTintStrong : Theme.orangeTint
            return hovered ? Theme.fillHover : "transparent"
        }
        Behavior on color {
            ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
        }
    }
    Rectangle {
        visible: !Theme.dark
        height: 0.5
        color: Theme.separator
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 8
    }

    HoverHandler {
        id: hover
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: row.viewModel.tap()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => contextMenu.popup()
    }

    Menu {
        id: contextMenu

        objectName: "rowMenu"
        MenuItem {
            objectName: "viewAgentItem"
            text: qsTr("View Agent")
            icon.source: SymbolIcons.source("message", Theme.primary)
            onTriggered: row.viewModel.tap()
        }
        MenuItem {
            objectName: "focusTerminalItem"
            text: qsTr("Focus Terminal")
            icon.source: SymbolIcons.source("macwindow", Theme.primary)
            onTriggered: row.viewModel.focus()
        }
        MenuSeparator {}
        MenuItem {
            objectName: "terminateItem"
            text: qsTr("Terminate")
            icon.source: SymbolIcons.source("xmark.circle", Theme.red)
            onTriggered: row.viewModel.kill()
        }
    }

    ColumnLayout {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        spacing: 3

        // Title line: state mark and project.
        RowLayout {
            spacing: 6
            Layout.fillWidth: true

            Item {
                objectName: "statusMark"
                implicitWidth: 12
                implicitHeight: 12

                BusyIndicator {
                    visible: row.viewModel.statusMark === "launching"
                    running: visible && row.animates
                    anchors.centerIn: parent
                    width: 12
                    height: 12
                    padding: 0
                }
                SpinningSparkle {
                    visible: row.viewModel.statusMark === "working"
                    running: row.animates
                    anchors.centerIn: parent
                }
                PulsingDot {
                    visible: row.viewModel.statusMark === "needsPermission" || row.viewModel.statusMark === "hasQuestion"
                    pulse: row.animates
                    color: Theme.orange
                    anchors.centerIn: parent
                }
                SymbolIcon {
                    visible: row.viewModel.statusMark === "ready"
                    name: "checkmark.circle.fill"
                    size: 10
                    color: Theme.green
                    anchors.centerIn: parent
                }
            }
            DataText {
                objectName: "rowTitle"
                Accessible.ignored: true   // the row says it
                text: row.viewModel.title
                font.pixelSize: Theme.body
                font.weight: Font.Medium
                color: Theme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
                Layout.rightMargin: 4
            }
            // Without a branch there is no branch line: the context stands on the title line instead of
            // alone on a line of its own.
            ContextPie {
                objectName: "titleContextPie"
                visible: row.viewModel.showsContext && row.viewModel.branch === ""
                used: row.viewModel.contextUsed
            }
        }

        // Which session started it, for a session another session's agent started (a `claude -p` its Bash
        // tool ran): otherwise the two rows would read alike.
        DataText {
            objectName: "startedBy"
            visible: text !== ""
            Accessible.ignored: true   // the row says it
            text: row.viewModel.startedByText
            font.pixelSize: Theme.caption
            color: Theme.secondary
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
            Layout.leftMargin: 18
        }

        // Branch line: branch, line counts, context.
        RowLayout {
            objectName: "branchLine"
            visible: row.viewModel.branch !== ""
            spacing: 4
            Layout.fillWidth: true

            SymbolIcon {
                visible: row.viewModel.branch !== ""
                name: "arrow.triangle.branch"
                size: 8
                color: Theme.secondary
            }
            DataText {
                objectName: "branchName"
                Accessible.ignored: true   // the row says it
                visible: row.viewModel.branch !== ""
                text: row.viewModel.branch
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                font.family: Theme.monospaceFamily
                color: Theme.secondary
                elide: Text.ElideRight
                // Its whole width while the line has room; cut at its end only when it has not. The layout
                // gives whole pixels: the width is rounded up, or a fitting name would lose its last letter.
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth)
            }
            DataText {
                visible: row.viewModel.showsLineCounts
                text: row.viewModel.linesAddedText
                Accessible.ignored: true
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                font.family: Theme.monospaceFamily
                color: Theme.green
            }
            DataText {
                visible: row.viewModel.showsLineCounts
                text: row.viewModel.linesRemovedText
                Accessible.ignored: true
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                font.family: Theme.monospaceFamily
                color: Theme.red
            }
            Item {
                Layout.fillWidth: true
            }
            ContextPie {
                visible: row.viewModel.showsContext
                used: row.viewModel.contextUsed
            }
        }

        // Status line.
        RowLayout {
            id: statusLine

            spacing: 4
            Layout.fillWidth: true

            // The tool and its request. A long tool name (an MCP tool's) is cut at its end rather than
            // squeezing the request away: it takes at most what the request leaves, and never less than half
            // the line. The view model wraps the request over a few lines for its width, once per change of
            // the width or the request: a command of any length costs no more at each paint.
            Item {
                id: toolLine

                readonly property var room: [width, statusLine.spacing, toolName.font, toolDetail.font]

                visible: row.viewModel.statusKind === "tool"
                implicitHeight: Math.max(toolName.implicitHeight, toolDetail.visible ? toolDetail.implicitHeight : 0)
                Layout.fillWidth: true
                onRoomChanged: row.viewModel.layOutToolLine(room[0], room[1], room[2], room[3])
                Component.onCompleted: row.viewModel.layOutToolLine(room[0], room[1], room[2], room[3])

                DataText {
                    id: toolName

                    objectName: "toolName"

                    Accessible.ignored: true   // the row says it
                    width: row.viewModel.toolNameWidth
                    text: row.viewModel.toolName
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    color: Theme.orange
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                // The request, whole where it fits its lines; else its start and Review, which opens it whole.
                DataText {
                    id: toolDetail

                    readonly property bool isCut: row.viewModel.detailIsCut

                    objectName: "toolDetail"

                    Accessible.ignored: true   // the row says it
                    visible: row.viewModel.toolDetail !== ""
                    x: toolName.width + statusLine.spacing
                    width: Math.max(0, toolLine.width - x)
                    anchors.baseline: toolName.baseline
                    text: row.viewModel.detailLine
                    font.pixelSize: Theme.subheadline
                    color: Theme.secondary
                    Accessible.name: row.viewModel.detailLine
                }
            }
            DataText {
                objectName: "statusText"
                Accessible.ignored: true   // the row says it
                visible: row.viewModel.statusKind !== "tool"
                text: row.viewModel.statusText
                font.pixelSize: Theme.subheadline
                font.weight: row.viewModel.statusKind === "question" ? Font.Medium : Font.Normal
                color: row.viewModel.statusKind === "question" ? Theme.orange : Theme.tertiary
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                Layout.fillWidth: true
            }
        }

        // Permission answers.
        RowLayout {
            id: permissionButtons

            objectName: "permissionButtons"
            visible: row.viewModel.showsPermissionButtons
            spacing: 8
            Layout.fillWidth: true
            Layout.topMargin: 6

            PlainButton {
                id: denyButton

                objectName: "denyButton"
                visible: row.viewModel.showsDeny
                text: qsTr("Deny")
                focusPolicy: row.tabStop || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
                Accessible.description: row.viewModel.denyDescription
                KeyNavigation.right: reviewButton
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.red
                onClicked: row.viewModel.deny()
            }
            Item {
                Layout.fillWidth: true
            }
            // In place of Allow beside a request the row cannot show well enough to approve: the chat page
            // shows it whole, with its Allow.
            PlainButton {
                id: reviewButton

                objectName: "reviewButton"
                visible: row.viewModel.showsReview
                text: qsTr("Review")
                focusPolicy: row.tabStop || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
                Accessible.description: row.viewModel.reviewDescription
                KeyNavigation.left: denyButton
                KeyNavigation.right: alwaysAllowButton
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.orange
                onClicked: row.viewModel.review()
            }
            // What it adds, on its face where that fits the row; else "Always Allow…", which opens the
            // request on the chat page, whose card lists what it adds before it answers.
            TextMetrics {
                id: alwaysAllowMeasure

                font: alwaysAllowButton.font
                text: row.viewModel.alwaysAllowLabel
            }
            PlainButton {
                id: alwaysAllowButton

                readonly property bool saysAll: !row.viewModel.alwaysAllowLabel.endsWith("…")
                    && Math.ceil(alwaysAllowMeasure.advanceWidth) + leftPadding + rightPadding
                       <= permissionButtons.width - denyButton.implicitWidth - allowButton.implicitWidth - 3 * permissionButtons.spacing

                objectName: "alwaysAllowButton"
                visible: row.viewModel.showsAlwaysAllow
                text: saysAll ? row.viewModel.alwaysAllowLabel : qsTr("Always Allow…")
                focusPolicy: row.tabStop || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
                Accessible.description: row.viewModel.alwaysAllowDescription
                KeyNavigation.left: reviewButton
                KeyNavigation.right: allowButton
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.secondary
                onClicked: row.viewModel.alwaysAllow(saysAll)
            }
            PlainButton {
                id: allowButton

                objectName: "allowButton"
                visible: row.viewModel.showsAllow
                text: qsTr("Allow")
                enabled: !row.viewModel.allowPressed
                focusPolicy: row.tabStop || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
                focusRadius: height / 2
                Accessible.description: row.viewModel.allowDescription
                KeyNavigation.left: alwaysAllowButton
                opacity: 1
                leftPadding: 10
                rightPadding: 10
                topPadding: 4
                bottomPadding: 4
                background: Rectangle {
                    radius: height / 2
                    color: row.viewModel.allowPressed ? Theme.green : Theme.orange
                }
                contentItem: Item {
                    implicitWidth: row.viewModel.allowPressed ? check.implicitWidth : label.implicitWidth
                    implicitHeight: label.implicitHeight

                    DataText {
                        id: label
                        visible: !row.viewModel.allowPressed
                        anchors.centerIn: parent
                        text: allowButton.text
                        font.pixelSize: Theme.caption
                        font.weight: Font.DemiBold
                        color: Theme.textOnOrange
                    }
                    SymbolIcon {
                        id: check
                        visible: row.viewModel.allowPressed
                        anchors.centerIn: parent
                        name: "checkmark"
                        size: 9
                        color: Theme.textOnGreen
                    }
                }
                onClicked: row.viewModel.allow()
            }
        }

        // A question's first options and View.
        RowLayout {
            objectName: "questionButtons"
            visible: row.viewModel.showsQuestionButtons
            spacing: 6
            Layout.fillWidth: true
            Layout.topMargin: 2

            Repeater {
                model: row.viewModel.questionOptions

                PlainButton {
                    required property string modelData
                    required property int index

                    objectName: "optionButton" + index
                    text: modelData
                    Accessible.description: row.viewModel.questionAnswerDescription
                    focusPolicy: row.tabStop || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
                    focusRadius: height / 2
                    font.pixelSize: Theme.caption
                    font.weight: Font.Medium
                    color: Theme.textOnOrange
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 3
                    bottomPadding: 3
                    background: Rectangle {
                        radius: height / 2
                        color: Theme.orange
                    }
                    Layout.maximumWidth: 110
                    onClicked: row.viewModel.answerQuestion(index)
                }
            }
            Item {
                Layout.fillWidth: true
            }
            PlainButton {
                objectName: "viewButton"
                text: qsTr("View")
                focusPolicy: row.tabStop || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.secondary
                onClicked: row.viewModel.tap()
            }
        }

        // Why the last answer did not reach the agent; the row says it to a screen reader.
        DataText {
            objectName: "answerNotSent"
            visible: row.viewModel.answerNotSentText !== ""
            text: row.viewModel.answerNotSentText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.orange
            Layout.fillWidth: true
        }
    }
}
