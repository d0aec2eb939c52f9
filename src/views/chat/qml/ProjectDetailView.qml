import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The page of one recent project: the agent (Claude Code), the permission mode of the next launch, "New
// Session", and the project's recent sessions, any of which resumes. The page's view model launches
// through the popover. A launch whose session never reported is told at the top, with Open in Terminal.
// When it opens the keyboard is on its first control.
ColumnLayout {
    id: view

    required property ProjectDetailViewModel page

    objectName: "projectDetailView"
    spacing: 0
    focus: true

    Keys.onEscapePressed: view.page.close()

    function focusFirst() {
        const first = content.nextItemInFocusChain(true)
        if (first)
            first.forceActiveFocus()
    }

    ScreenHeader {
        title: view.page.title
        Layout.fillWidth: true
        onBack: view.page.close()
    }

    Flickable {
        id: scroller

        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: content.implicitHeight
        Layout.fillWidth: true
        Layout.fillHeight: true

        FocusScroller {
            flickable: scroller
        }

        ColumnLayout {
            id: content

            width: scroller.width
            spacing: 0

            // What became of the last launch.
            Rectangle {
                id: problem

                objectName: "launchProblem"
                visible: view.page.launchProblem !== ""
                radius: 8
                color: Theme.orangeTint
                border.width: 1
                border.color: Theme.orangeBorder
                implicitHeight: problemColumn.implicitHeight + 20
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 10
                Accessible.role: Accessible.AlertMessage
                Accessible.name: qsTr("Launch failed")
                Accessible.description: view.page.launchProblem

                // Heard when the page opens on it, wherever the keyboard is.
                readonly property bool inSight: visible && Window.active
                onInSightChanged: if (inSight) ScreenReaderNews.shown(problem)

                ColumnLayout {
                    id: problemColumn

                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8

                    RowLayout {
                        spacing: 6
                        Layout.fillWidth: true

                        SymbolIcon {
                            name: "exclamationmark.triangle.fill"
                            size: Theme.callout
                            color: Theme.orange
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 1
                        }
                        DataText {
                            objectName: "launchProblemText"
                            text: view.page.launchProblem
                            font.pixelSize: Theme.subheadline
                            color: Theme.primary
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                            // The alert around it says it.
                            Accessible.ignored: true
                        }
                    }
                    PlainButton {
                        id: openTerminalButton

                        objectName: "openInTerminalButton"
                        visible: view.page.canOpenTerminal
                        text: qsTr("Open in Terminal")
                        // The keyboard lands here when the page opens: a reader says why.
                        Accessible.description: view.page.launchProblem
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 5
                        bottomPadding: 5
                        focusRadius: height / 2
                        Layout.leftMargin: 18
                        background: Rectangle {
                            radius: height / 2
                            color: Theme.orangeTintStrong
                        }
                        contentItem: RowLayout {
                            spacing: 4

                            SymbolIcon {
                                name: "terminal"
                                size: 10
                                color: Theme.primary
                            }
                            DataText {
                                text: openTerminalButton.text
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.Medium
                                color: Theme.primary
                            }
                        }
                        onClicked: view.page.openInTerminal()
                    }
                }
            }

            // Agent.
            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 10
                Layout.bottomMargin: 10

                DataText {
                    text: qsTr("Agent")
                    font.pixelSize: Theme.caption
                    color: Theme.tertiary
                }
                Row {
                    spacing: 8
                    Accessible.role: Accessible.Grouping
                    Accessible.name: qsTr("Agent")

                    Repeater {
                        model: view.page.agentTools

                        AgentToolButton {
                            required property var modelData

                            text: modelData.label
                            symbol: modelData.symbol
                            badge: modelData.badge
                            enabled: modelData.enabled
                            selected: modelData.isSelected
                            onClicked: view.page.selectTool(modelData.tool)
                        }
                    }
                }
            }
            Divider {}

            // Mode.
            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 10
                Layout.bottomMargin: 10

                DataText {
                    text: qsTr("Mode")
                    font.pixelSize: Theme.caption
                    color: Theme.tertiary
                }
                PermissionModePicker {
                    page: view.page
                    Layout.fillWidth: true
                }
            }
            Divider {}

            // New session.
            ActionRow {
                objectName: "newSessionAction"
                icon: "plus.circle"
                title: qsTr("New Session")
                subtitle: qsTr("Start a fresh conversation")
                color: Theme.orange
                Layout.fillWidth: true
                Layout.margins: 8
                onClicked: view.page.newSession()
            }

            // Recent sessions.
            Divider {
                visible: view.page.pastSessions.length > 0
            }
            ColumnLayout {
                objectName: "recentSessions"
                visible: view.page.pastSessions.length > 0
                spacing: 0
                Layout.fillWidth: true

                DataText {
                    text: qsTr("Recent Sessions")
                    font.pixelSize: Theme.caption
                    color: Theme.tertiary
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.topMargin: 8
                    Layout.bottomMargin: 4
                }
                Repeater {
                    model: view.page.pastSessions

                    SessionHistoryRow {
                        required property var modelData

                        title: modelData.title
                        age: modelData.age
                        Layout.fillWidth: true
                        onTapped: view.page.resumeSession(modelData.id)
                    }
                }
                Item {
                    implicitHeight: 4
                }
            }
        }
    }

    // A line between the page's sections, inset from both edges.
    component Divider: Rectangle {
        color: Theme.separator
        implicitHeight: 1
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
    }
}
