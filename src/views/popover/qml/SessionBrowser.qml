import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The session browser: the New Session row, then the recent sessions, or the results of the search typed
// above them. When it opens the keyboard is in the search field. Up and down move the keyboard's
// highlight over the rows, and the keyboard with it, also from the search field; Return opens the
// highlighted one; in the search field, Return opens the New Session row when nothing is highlighted. Tab
// goes from the search field into the rows, to the highlighted one (New Session when none is); Space opens
// a row too. Escape goes back.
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
    Keys.onEscapePressed: screen.viewModel.closeBrowser()

    function focusFirst() {
        search.field.forceActiveFocus()
    }
    // From the search field into the rows: the highlight moves, and the keyboard goes to its row.
    function enterRows(down) {
        if (down)
            screen.viewModel.moveBrowserSelectionDown()
        else
            screen.viewModel.moveBrowserSelectionUp()
        const item = screen.rowItem(screen.viewModel.pickerSelectionIndex)
        if (item)
            item.forceActiveFocus(Qt.TabFocusReason)
    }

    // The row of the keyboard's highlight (0 New Session, k the k-th result), made if it was not.
    function rowItem(row) {
        if (row === 0)
            return results.headerItem ? results.headerItem.newSessionRow : null
        results.positionViewAtIndex(row - 1, ListView.Contain)
        return results.itemAtIndex(row - 1)
    }

    ScreenHeader {
        title: qsTr("Sessions")
        Layout.fillWidth: true
        onBack: screen.viewModel.closeBrowser()
    }
    SearchRow {
        id: search

        text: screen.viewModel.browserSearchText
        placeholder: qsTr("Search sessions…")
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        onEdited: (text) => { screen.viewModel.browserSearchText = text }
        onCleared: screen.viewModel.clearSearch()
        onSubmitted: screen.viewModel.submitSearch()
        field.Keys.onUpPressed: screen.enterRows(false)
        field.Keys.onDownPressed: screen.enterRows(true)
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
            // While a row has the keyboard, the keyboard follows the highlight.
            if (row >= 0 && results.activeFocus) {
                const item = screen.rowItem(row)
                if (item)
                    item.forceActiveFocus(Qt.TabFocusReason)
            }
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
        // The screen moves the highlight; the list's own current row is not used.
        keyNavigationEnabled: false
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Sessions")
        Layout.fillWidth: true
        Layout.fillHeight: true

        ReadingOrder {
            container: results.contentItem
        }

        header: Column {
            readonly property Item newSessionRow: newRow

            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin

            NewSessionRow {
                id: newRow

                width: parent.width
                highlighted: screen.viewModel.pickerSelectionIndex === 0
                tabStop: screen.viewModel.pickerSelectionIndex <= 0
                onActiveFocusChanged: if (activeFocus) screen.viewModel.highlightBrowserRow(0)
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
            spokenSnippet: model.spokenSnippet
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            highlighted: screen.viewModel.pickerSelectionIndex === index + 1
            tabStop: highlighted
            onActiveFocusChanged: if (activeFocus) screen.viewModel.highlightBrowserRow(index + 1)
            onTapped: screen.viewModel.selectSearchResult(index)
        }
    }
}
