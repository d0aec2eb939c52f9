import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The session browser: the New Session row, then the recent sessions, or the results of the search typed
// above them. Up and down move the keyboard's highlight over the rows and Return opens the highlighted
// one; in the search field, Return opens the New Session row when nothing is highlighted.
ColumnLayout {
    id: screen

    required property MenuBarViewModel viewModel

    objectName: "sessionBrowser"
    spacing: 0
    focus: true

    Keys.onUpPressed: screen.viewModel.moveBrowserSelectionUp()
    Keys.onDownPressed: screen.viewModel.moveBrowserSelectionDown()
    Keys.onReturnPressed: (event) => { event.accepted = screen.viewModel.handleBrowserReturn() }
    Keys.onEnterPressed: (event) => { event.accepted = screen.viewModel.handleBrowserReturn() }

    ScreenHeader {
        title: qsTr("Sessions")
        Layout.fillWidth: true
        onBack: screen.viewModel.closeBrowser()
    }
    SearchRow {
        id: search

        text: screen.viewModel.browserSearchText
        placeholder: qsTr("Search sessions...")
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        onEdited: (text) => { screen.viewModel.browserSearchText = text }
        onCleared: screen.viewModel.clearSearch()
        onSubmitted: screen.viewModel.submitSearch()
        field.Keys.onUpPressed: screen.viewModel.moveBrowserSelectionUp()
        field.Keys.onDownPressed: screen.viewModel.moveBrowserSelectionDown()
        field.onActiveFocusChanged: screen.viewModel.isSearchFieldFocused = search.field.activeFocus
    }
    Connections {
        target: screen.viewModel
        function onIsSearchFieldFocusedChanged() {
            if (screen.viewModel.isSearchFieldFocused)
                search.field.forceActiveFocus()
        }
        function onPickerSelectionIndexChanged() {
            const row = screen.viewModel.pickerSelectionIndex
            if (row === 0)
                results.positionViewAtBeginning()
            else if (row > 0)
                results.positionViewAtIndex(row - 1, ListView.Contain)
        }
    }
    Rectangle {
        color: Theme.separator
        implicitHeight: 1
        Layout.fillWidth: true
    }

    ListView {
        id: results

        objectName: "browserResults"
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        topMargin: 4
        bottomMargin: 4
        leftMargin: 6
        rightMargin: 6
        model: screen.viewModel.browserResults
        reuseItems: false
        Layout.fillWidth: true
        Layout.fillHeight: true

        header: Column {
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin

            NewSessionRow {
                width: parent.width
                highlighted: screen.viewModel.pickerSelectionIndex === 0
                onTapped: screen.viewModel.openNewSessionPicker()
            }
            ColumnLayout {
                objectName: "noMatch"
                visible: screen.viewModel.showsNoMatch
                width: parent.width
                spacing: 8

                Item {
                    implicitHeight: 32
                }
                SymbolIcon {
                    name: "magnifyingglass"
                    size: 22
                    color: Theme.quaternary
                    Layout.alignment: Qt.AlignHCenter
                }
                DataText {
                    text: qsTr("No matching sessions")
                    font.pixelSize: Theme.subheadline
                    color: Theme.secondary
                    Layout.alignment: Qt.AlignHCenter
                }
                Item {
                    implicitHeight: 32
                }
            }
        }

        delegate: SearchResultRow {
            required property int index
            required property var model

            title: model.title
            agentSymbol: model.agentSymbol
            age: model.age
            branch: model.branch
            snippet: model.snippet
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            highlighted: screen.viewModel.pickerSelectionIndex === index + 1
            onTapped: screen.viewModel.selectSearchResult(index)
        }
    }
}
