import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The new-session picker: the recently used project folders, filtered by what is typed above them; a
// project leads to its page. When it opens the keyboard is in the search field; Tab or Down there goes
// into the projects, Up and Down move between them, Return or Space opens one, and Escape goes back.
ColumnLayout {
    id: screen

    required property MenuBarViewModel viewModel

    objectName: "newSessionPicker"
    spacing: 0
    focus: true

    Keys.onEscapePressed: screen.viewModel.closeNewSessionPicker()

    function focusFirst() {
        search.field.forceActiveFocus()
    }

    ScreenHeader {
        title: qsTr("New Session")
        Layout.fillWidth: true
        onBack: screen.viewModel.closeNewSessionPicker()
    }
    SearchRow {
        id: search

        text: screen.viewModel.projectSearchText
        placeholder: qsTr("Search projects…")
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        onEdited: (text) => { screen.viewModel.projectSearchText = text }
        onCleared: screen.viewModel.clearProjectSearch()
        field.Keys.onDownPressed: {
            if (!projects.visible || projects.count === 0)
                return
            projects.currentIndex = Math.max(0, projects.currentIndex)
            if (projects.currentItem)
                projects.currentItem.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    Rectangle {
        color: Theme.separator
        implicitHeight: 1
        Layout.fillWidth: true
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ColumnLayout {
            objectName: "pickerEmptyState"
            visible: screen.viewModel.pickerEmptyState !== ""
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 40
            spacing: 8

            SymbolIcon {
                name: screen.viewModel.pickerEmptyState === "noProjects" ? "folder.badge.questionmark" : "magnifyingglass"
                size: 22
                color: Theme.quaternary
                Layout.alignment: Qt.AlignHCenter
            }
            DataText {
                text: screen.viewModel.pickerEmptyState === "noProjects" ? qsTr("No recent projects")
                                                                         : qsTr("No matching projects")
                font.pixelSize: Theme.subheadline
                color: Theme.secondary
                Layout.alignment: Qt.AlignHCenter
            }
            DataText {
                visible: screen.viewModel.pickerEmptyState === "noProjects"
                text: qsTr("Open a project with Claude Code first")
                font.pixelSize: Theme.caption
                color: Theme.tertiary
                Layout.alignment: Qt.AlignHCenter
            }
        }

        ListView {
            id: projects

            objectName: "pickerProjects"
            visible: screen.viewModel.pickerEmptyState === ""
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            topMargin: 4
            bottomMargin: 4
            leftMargin: 6
            rightMargin: 6
            model: screen.viewModel.pickerProjects
            keyNavigationEnabled: true
            // A current project from the first one on, so that Tab from the search field has one to go to.
            onCountChanged: if (count > 0 && currentIndex < 0) currentIndex = 0
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Projects")

            ReadingOrder {
                container: projects.contentItem
            }

            delegate: ProjectPickerRow {
                required property int index
                required property var model

                name: model.name
                displayPath: model.displayPath
                age: model.age
                width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
                tabStop: ListView.isCurrentItem
                onTapped: screen.viewModel.selectProject(index)
            }
        }
    }
}
