import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The resume screen of a past session: what it was (agent, project, age, what it was about), whether its
// folder is still on the session's branch with the switch back to it, then "Resume This Session" or a new
// session in the same project. When it opens the keyboard is on its first control.
ColumnLayout {
    id: screen

    required property MenuBarViewModel viewModel
    readonly property var summary: viewModel.resumeSummary
    readonly property var panel: viewModel.branchPanel

    objectName: "resumeScreen"
    spacing: 0
    focus: true

    Keys.onEscapePressed: screen.viewModel.closeResumeScreen()

    function focusFirst() {
        const first = content.nextItemInFocusChain(true)
        if (first)
            first.forceActiveFocus()
    }

    ScreenHeader {
        title: qsTr("Resume Session")
        Layout.fillWidth: true
        onBack: screen.viewModel.closeResumeScreen()
    }

    Flickable {
        id: scroller

        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: content.implicitHeight + 24
        Layout.fillWidth: true
        Layout.fillHeight: true
        // In sight whenever there is more below (or above): the style's own bar shows only while it moves.
        ScrollBar.vertical: ScrollBar {
            objectName: "resumeScrollBar"
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            palette.mid: Theme.quaternary
            palette.dark: Theme.secondary
        }

        FocusScroller {
            flickable: scroller
        }

        ColumnLayout {
            id: content

            x: 14
            y: 12
            width: scroller.width - 28
            spacing: 14

            // What the session was.
            Rectangle {
                objectName: "summaryCard"
                radius: 8
                color: Theme.fillFaint
                border.width: 1
                border.color: Theme.border
                implicitHeight: card.implicitHeight + 24
                Layout.fillWidth: true

                ColumnLayout {
                    id: card

                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 6

                    RowLayout {
                        spacing: 6
                        Layout.fillWidth: true

                        SymbolIcon {
                            name: screen.summary.agentSymbol
                            size: 12
                            color: Theme.secondary
                        }
                        DataText {
                            objectName: "resumeTitle"
                            text: screen.summary.title
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Theme.primary
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        DataText {
                            text: screen.summary.age
                            font.pixelSize: Theme.subheadline
                            color: Theme.tertiary
                        }
                    }
                    DataText {
                        objectName: "resumePrompt"
                        visible: screen.summary.prompt !== ""
                        text: screen.summary.prompt
                        Accessible.name: screen.summary.spokenPrompt
                        font.pixelSize: Theme.callout
                        color: Theme.tertiary
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        maximumLineCount: 3
                        Layout.fillWidth: true
                    }
                }
            }

            // The branch: checking, the same, a mismatch with the switch back, or deleted.
            RowLayout {
                objectName: "branchChecking"
                visible: screen.panel.kind === "checking"
                spacing: 6

                BusyIndicator {
                    running: parent.visible
                    implicitWidth: 12
                    implicitHeight: 12
                    padding: 0
                }
                DataText {
                    text: qsTr("Checking branch…")
                    font.pixelSize: Theme.subheadline
                    color: Theme.tertiary
                }
            }
            RowLayout {
                objectName: "branchSame"
                visible: screen.panel.kind === "sameBranch"
                spacing: 6

                SymbolIcon {
                    name: "checkmark.circle.fill"
                    size: Theme.callout
                    color: Theme.green
                }
                DataText {
                    text: screen.panel.message
                    textFormat: Text.StyledText
                    font.pixelSize: Theme.callout
                    color: Theme.primary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            BranchBox {
                objectName: "branchMismatch"
                visible: screen.panel.kind === "differentBranch"
                tint: Theme.orange
                fill: Theme.orangeTint
                edge: Theme.orangeBorder
                symbol: "exclamationmark.triangle.fill"
                title: qsTr("Branch mismatch")
                message: screen.panel.message

                PlainButton {
                    id: switchButton

                    objectName: "switchBranchButton"
                    visible: screen.panel.canSwitch
                    enabled: !screen.panel.isSwitching
                    opacity: 1
                    text: screen.panel.switchLabel
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 5
                    bottomPadding: 5
                    background: Rectangle {
                        radius: height / 2
                        color: Theme.orangeTintStrong
                    }
                    contentItem: RowLayout {
                        spacing: 4

                        BusyIndicator {
                            visible: screen.panel.isSwitching
                            running: visible
                            implicitWidth: 10
                            implicitHeight: 10
                            padding: 0
                        }
                        SymbolIcon {
                            visible: !screen.panel.isSwitching
                            name: "arrow.triangle.branch"
                            size: 10
                            color: Theme.primary
                        }
                        DataText {
                            text: switchButton.text
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.Medium
                            color: Theme.primary
                        }
                    }
                    onClicked: screen.viewModel.startBranchSwitch()
                }
                DataText {
                    objectName: "uncommittedNote"
                    visible: !screen.panel.canSwitch
                    text: qsTr("Uncommitted changes \u2014 commit or stash before switching.")
                    font.pixelSize: Theme.subheadline
                    color: Theme.tertiary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                // What went wrong in one sentence; git's own message, which can run to paragraphs, shows on
                // request and can be copied.
                DataText {
                    objectName: "switchError"
                    visible: screen.panel.error !== ""
                    text: screen.panel.error
                    font.pixelSize: Theme.caption
                    color: Theme.red
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                DetailsDisclosure {
                    objectName: "switchErrorDetails"
                    details: screen.panel.errorDetails
                    Layout.fillWidth: true
                }
            }
            BranchBox {
                objectName: "branchDeleted"
                visible: screen.panel.kind === "branchDeleted"
                tint: Theme.red
                fill: Theme.redTint
                edge: Theme.redBorder
                spacing: 4
                symbol: "xmark.circle.fill"
                title: qsTr("Branch deleted")
                message: screen.panel.message
            }

            Rectangle {
                color: Theme.separator
                implicitHeight: 1
                Layout.fillWidth: true
            }

            // The two choices.
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true

                ActionRow {
                    objectName: "resumeAction"
                    icon: "arrow.uturn.backward.circle"
                    title: qsTr("Resume This Session")
                    subtitle: qsTr("Continue where you left off")
                    color: Theme.orange
                    Layout.fillWidth: true
                    onClicked: screen.viewModel.resumePastSession()
                }
                ActionRow {
                    objectName: "freshAction"
                    visible: screen.summary.hasDirectory
                    icon: "plus.circle"
                    title: qsTr("New Session")
                    subtitle: qsTr("Start fresh in ") + screen.summary.title
                    color: Theme.secondary
                    Layout.fillWidth: true
                    onClicked: screen.viewModel.startFreshFromResume()
                }
            }
        }
    }

    // A tinted box of the branch panel: a symbol and a title, the message with the branches in bold, and
    // whatever the box holds below them.
    component BranchBox: Rectangle {
        id: box

        property color tint
        property color fill
        property color edge
        property string symbol
        property string title
        property string message
        property alias spacing: column.spacing
        default property alias content: column.data

        radius: 8
        color: fill
        border.width: 1
        border.color: edge
        implicitHeight: column.implicitHeight + 20
        Layout.fillWidth: true

        ColumnLayout {
            id: column

            anchors.fill: parent
            anchors.margins: 10
            spacing: 6

            RowLayout {
                spacing: 6

                SymbolIcon {
                    name: box.symbol
                    size: Theme.callout
                    color: box.tint
                }
                DataText {
                    text: box.title
                    font.pixelSize: Theme.callout
                    font.weight: Font.Medium
                    color: Theme.primary
                }
            }
            DataText {
                text: box.message
                textFormat: Text.StyledText
                font.pixelSize: Theme.subheadline
                color: Theme.secondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
