import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The popover's home screen: the wordmark and its three buttons, what Tov did on its own that the user is
// to hear of (until dismissed), the live sessions by section ("Needs Attention", "Ready", "Working") or the
// empty state, and the footer with "New Session" and the count.
// Tab goes from the header's buttons to the list's current row and its buttons, then to "New Session";
// Up and Down move through the rows, Home and End to the first and the last. While the keyboard is
// elsewhere the list's current row is its top one. When the screen opens the keyboard is on the top row
// (on "New Session" while there is none).
ColumnLayout {
    id: list

    required property MenuBarViewModel viewModel

    // A row opened its chat from the keyboard.
    signal openedFromKeyboard(QtObject session)
    // One of the header's or the footer's buttons (its objectName) opened another screen.
    signal openedFromButton(string name)

    objectName: "mainList"
    spacing: 0
    focus: true

    // Gives the keyboard to the session's row (to the first control when it is no longer listed), as when
    // its chat closes.
    function focusSession(session) {
        const index = list.viewModel.sessions.rowOfSession(session)
        if (index < 0) {
            focusFirst()
            return
        }
        sessions.currentIndex = index
        sessions.positionViewAtIndex(index, ListView.Contain)
        if (sessions.currentItem)
            sessions.currentItem.forceActiveFocus(Qt.TabFocusReason)
    }
    // Gives the keyboard to the named button, as when the screen it opened closes.
    function focusButton(name) {
        const button = {searchButton: searchButton, newSessionButton: newSessionButton}[name]
        if (button)
            button.forceActiveFocus(Qt.TabFocusReason)
        else
            focusFirst()
    }
    function focusFirst() {
        if (sessions.visible && sessions.count > 0) {
            sessions.currentIndex = 0
            sessions.positionViewAtBeginning()
            if (sessions.currentItem) {
                sessions.currentItem.forceActiveFocus()
                return
            }
        }
        newSessionButton.forceActiveFocus()
    }

    // Header: wordmark, then search, settings and quit.
    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 10
        Layout.bottomMargin: 10

        RowLayout {
            objectName: "wordmark"
            spacing: 3
            Accessible.role: Accessible.StaticText
            Accessible.name: "Tovarine"

            DataText {
                text: "Tovarine"
                Accessible.ignored: true   // the wordmark says it
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            DataText {
                text: "\u25cf"
                Accessible.ignored: true
                font.pixelSize: 5
                color: Theme.orange
                Layout.alignment: Qt.AlignVCenter
            }
            EarlyAccessBadge {
                Layout.leftMargin: 3
                Layout.alignment: Qt.AlignVCenter
            }
        }
        Item {
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 2

            HeaderButton {
                id: searchButton

                objectName: "searchButton"
                symbol: "magnifyingglass"
                help: qsTr("Search")
                onClicked: {
                    list.openedFromButton(objectName)
                    list.viewModel.openSearch()
                }
            }
            HeaderButton {
                objectName: "settingsButton"
                symbol: "gearshape"
                help: qsTr("Settings")
                onClicked: list.viewModel.openSettings()
            }
            HeaderButton {
                objectName: "quitButton"
                symbol: "power"
                help: qsTr("Quit")
                onClicked: list.viewModel.quit()
            }
        }
    }

    function resetCurrentRow() {
        if (!sessions.activeFocus && sessions.count > 0)
            sessions.currentIndex = 0
    }

    // What Tov did on its own (a file of its own set aside), each until dismissed.
    ColumnLayout {
        objectName: "notices"
        visible: list.viewModel.notices.length > 0
        spacing: 6
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.bottomMargin: 6

        Repeater {
            model: list.viewModel.notices
            delegate: NoticeBanner {
                required property string modelData

                notice: modelData
                Layout.fillWidth: true
                onDismissed: list.viewModel.dismissNotice(modelData)
            }
        }
    }

    // Body: the sections, or the empty state.
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ColumnLayout {
            objectName: "emptyState"
            visible: list.viewModel.aliveCount === 0
            anchors.centerIn: parent
            spacing: 12

            SymbolIcon {
                name: "sparkle"
                size: 28
                color: Theme.quaternary
                Layout.alignment: Qt.AlignHCenter
            }
            ColumnLayout {
                spacing: 4
                Layout.alignment: Qt.AlignHCenter

                DataText {
                    text: qsTr("No active sessions")
                    font.pixelSize: Theme.body
                    font.weight: Font.Medium
                    color: Theme.secondary
                    Layout.alignment: Qt.AlignHCenter
                }
                DataText {
                    text: qsTr("Start a coding agent to see it here")
                    font.pixelSize: Theme.subheadline
                    color: Theme.tertiary
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }

        ListView {
            id: sessions

            objectName: "sessionList"
            visible: list.viewModel.aliveCount > 0
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            topMargin: 4
            bottomMargin: 4
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: list.viewModel.sessions
            reuseItems: false
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Sessions")

            // Rows that come, go or move shift the current row: while the keyboard is elsewhere it stays
            // the top one, where Tab comes into the list.
            onCurrentIndexChanged: if (!activeFocus && currentIndex > 0) Qt.callLater(list.resetCurrentRow)
            Keys.onPressed: (event) => {
                if ((event.key !== Qt.Key_Home && event.key !== Qt.Key_End) || count === 0)
                    return
                currentIndex = event.key === Qt.Key_Home ? 0 : count - 1
                positionViewAtIndex(currentIndex, ListView.Contain)
                if (currentItem)
                    currentItem.forceActiveFocus(Qt.TabFocusReason)
                event.accepted = true
            }

            ReadingOrder {
                container: sessions.contentItem
            }

            section.property: "group"
            section.criteria: ViewSection.FullString
            section.delegate: SessionSectionHeader {
                required property string section

                width: ListView.view.width
                title: section === "0" ? qsTr("Needs Attention") : section === "1" ? qsTr("Ready") : qsTr("Working")
                count: section === "0" ? list.viewModel.attentionCount
                     : section === "1" ? list.viewModel.readyCount : list.viewModel.workingCount
                tint: section === "0" ? Theme.orange : section === "1" ? Theme.green : Theme.secondary
            }

            delegate: SessionRow {
                required property var row

                width: ListView.view.width
                viewModel: row
                tabStop: ListView.isCurrentItem
                onOpenedFromKeyboard: list.openedFromKeyboard(row.session)
                // The view keeps rows beyond its edges ready; their marks rest until scrolled into sight.
                animates: y + height > sessions.contentY && y < sessions.contentY + sessions.height
            }
        }
    }

    // Footer: "New Session" and the count of live sessions.
    Rectangle {
        color: Theme.separator
        implicitHeight: 1
        Layout.fillWidth: true
    }
    // Anchored, not laid out: a count that appears stands at the right edge from its first frame on,
    // never over the button.
    Item {
        implicitHeight: newSessionButton.implicitHeight + 4
        Layout.fillWidth: true

        PlainButton {
            id: newSessionButton

            objectName: "newSessionButton"
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("New Session")
            topPadding: 8
            bottomPadding: 8
            leftPadding: 12
            rightPadding: 12
            contentItem: RowLayout {
                spacing: 5
                SymbolIcon {
                    name: "plus.circle.fill"
                    size: 13
                    color: Theme.orange
                }
                DataText {
                    text: qsTr("New Session")
                    font.pixelSize: Theme.callout
                    font.weight: Font.Medium
                    color: Theme.primary
                }
            }
            onClicked: {
                list.openedFromButton(objectName)
                list.viewModel.openBrowser()
            }
        }
        DataText {
            objectName: "activeCount"
            visible: list.viewModel.aliveCount > 0
            text: list.viewModel.activeCountText
            font.pixelSize: Theme.caption
            color: Theme.tertiary
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    // A symbol in a 28 x 28 square that answers clicks over its whole area; no tooltip.
    component HeaderButton: PlainButton {
        id: headerButton

        symbolSize: 11
        color: Theme.secondary
        implicitWidth: 28
        implicitHeight: 28
        ToolTip.visible: false
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                name: headerButton.symbol
                size: 11
                color: Theme.secondary
            }
        }
    }
}
