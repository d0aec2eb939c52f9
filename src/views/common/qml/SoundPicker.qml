import QtQuick
import QtQuick.Controls
import Tov

// The pop-up button of one event's sound, the same in setup and in the settings window: it shows the
// selection's title and opens a menu of `entries` (maps of "text", "value" and "divider"), the chosen one
// checked. The menu stays inside the window; a list longer than the window scrolls, with its one scroll
// bar in sight. `opening` comes as the menu opens, for a host that lists the sounds anew; `chosen` gives
// the place of the entry picked. The menu opens on the chosen entry, which the pointer resting where the
// menu opens does not move; a screen reader hears each entry the arrows reach (the picker keeps the keys)
// as the keyboard's, with whether it is the chosen one, and the picker again once the menu closes. A
// reader says the picker by its `label` and the chosen sound as its value ("Task Complete combo box
// Complete").
ComboBox {
    id: picker

    property var entries: []
    property int selectedIndex: -1
    property string selectionTitle
    // What the picker chooses for, as its accessible name; it shows no label of its own.
    property string label
    // Setup's smaller control, at the subheadline size.
    property bool small: false
    signal opening()
    signal chosen(int index)

    model: entries
    textRole: "text"
    valueRole: "value"
    currentIndex: selectedIndex
    displayText: selectionTitle
    font.pixelSize: small ? Theme.subheadline : Theme.body
    hoverEnabled: true
    // The choice shown is always the host's: an entry that chooses nothing by itself ("Custom…" when no
    // file is picked) leaves the old one checked.
    onActivated: index => {
        picker.chosen(index)
        picker.currentIndex = Qt.binding(() => picker.selectedIndex)
    }
    // The arrows pass over a divider, on to the entry beyond it.
    property int lastHighlighted: -1
    onHighlightedIndexChanged: {
        const from = lastHighlighted
        lastHighlighted = highlightedIndex
        const entry = entries[highlightedIndex]
        if (entry && entry.divider && from >= 0 && from !== highlightedIndex) {
            if (highlightedIndex > from)
                incrementCurrentIndex()
            else
                decrementCurrentIndex()
            return
        }
        if (popup.opened)
            picker.tellHighlighted()
    }
    function tellHighlighted() {
        const list = popup.contentItem
        const entry = list && highlightedIndex >= 0 ? list.itemAtIndex(highlightedIndex) : null
        if (entry)
            ScreenReaderNews.focusMovedTo(entry)
    }
    Accessible.name: label
    // A screen reader's press opens the menu, as a click does.
    Accessible.onPressAction: popup.visible ? popup.close() : popup.open()

    FocusRing {
        inset: -3
        radius: 9
    }

    // A long title ends in an ellipsis instead of running under the arrow.
    contentItem: DataText {
        // The picker itself offers the text as its value.
        Accessible.ignored: true
        leftPadding: picker.small ? 7 : 8
        rightPadding: picker.indicator ? picker.indicator.width + 10 : 0
        text: picker.displayText
        font: picker.font
        color: Theme.primary
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    indicator: SymbolIcon {
        x: picker.width - width - (picker.small ? 6 : 8)
        y: (picker.height - height) / 2
        name: "chevron.down"
        size: 9
        color: Theme.secondary
    }
    // Rounded as the window's buttons are, inside an edge that shows it as a control on any surface.
    background: Rectangle {
        implicitHeight: picker.small ? 20 : 26
        radius: 6
        color: picker.down ? Theme.buttonFillPressed : picker.hovered ? Theme.buttonFillHover : Theme.buttonFill
        border.width: 1
        border.color: Theme.controlEdge
    }

    TextMetrics {
        id: entryMetrics
        font.pixelSize: Theme.body
    }
    // The widest entry, measured as the menu opens, so that no entry is cut (two of them would read the
    // same).
    property real widestEntry: 0
    function measureEntries() {
        let widest = 0
        for (const entry of picker.entries) {
            entryMetrics.text = entry.text ?? ""
            widest = Math.max(widest, entryMetrics.advanceWidth)
        }
        widestEntry = Math.ceil(widest)
    }

    popup: Popup {
        // Under the picker, its right edge at the picker's, and as wide as the longest entry.
        x: picker.width - width
        y: picker.height
        width: Math.min(Math.max(picker.width, picker.widestEntry + 2 * checkColumn + 16),
                        picker.Window.width - leftMargin - rightMargin)
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                         picker.Window.height - topMargin - bottomMargin)
        topMargin: 8
        bottomMargin: 8
        leftMargin: 8
        rightMargin: 8
        padding: 1
        readonly property int checkColumn: 26
        // Where the pointer rests as the menu opens; an entry under it is highlighted only once it moves.
        property bool pointerMoved: false
        property point pointerAt: Qt.point(-1, -1)
        onAboutToShow: {
            pointerMoved = false
            pointerAt = Qt.point(-1, -1)
            picker.opening()
            picker.measureEntries()
        }
        onOpened: picker.tellHighlighted()
        onClosed: if (picker.activeFocus) ScreenReaderNews.focusMovedTo(picker)

        // Opened at the chosen entry; every entry is made at once (a few dozen at most), so that a screen
        // reader finds each, in sight or not.
        contentItem: ListView {
            clip: true
            cacheBuffer: 2000
            implicitHeight: contentHeight
            model: picker.delegateModel
            currentIndex: picker.highlightedIndex
            highlightMoveDuration: 0
            interactive: contentHeight > height
            HoverHandler {
                onPointChanged: {
                    const at = point.scenePosition
                    const popup = picker.popup
                    if (popup.pointerAt.x < 0)
                        popup.pointerAt = at
                    else if (at.x !== popup.pointerAt.x || at.y !== popup.pointerAt.y)
                        popup.pointerMoved = true
                }
            }
            ScrollBar.vertical: ScrollBar {
                objectName: "soundMenuScrollBar"
                policy: parent.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                palette.mid: Theme.quaternary
                palette.dark: Theme.secondary
                // Moved by the pointer and the wheel; the keys move the list itself.
                focusPolicy: Qt.NoFocus
                Accessible.name: "Sounds"
            }
        }
        // An edge that shows on a window of the same colour, light or dark.
        background: Rectangle {
            radius: 6
            color: Theme.background
            border.width: 1
            border.color: Theme.controlEdge
        }
    }

    // An entry: a check mark beside the chosen one only. It shows the choice whatever the press did:
    // pressing the chosen entry again toggles a checkable item off.
    delegate: ItemDelegate {
        id: entry

        required property var modelData
        required property int index
        readonly property string value: modelData.value ?? ""

        objectName: modelData.divider ? "" : "soundOption-" + (value.startsWith("system:") ? value.substring(7)
                                                              : value === "__custom__" ? "custom"
                                                              : value === "none" ? "none" : "file")
        width: ListView.view ? ListView.view.width : picker.popup.width
        enabled: !modelData.divider
        height: modelData.divider ? 9 : implicitHeight
        text: modelData.divider ? "" : modelData.text
        font.pixelSize: Theme.body
        leftPadding: picker.popup.checkColumn
        highlighted: picker.highlightedIndex === index
        hoverEnabled: picker.popup.pointerMoved
        checkable: !modelData.divider
        checked: picker.currentIndex === index
        onToggled: checked = Qt.binding(() => picker.currentIndex === entry.index)
        Accessible.onPressAction: clicked()
        Accessible.selected: highlighted
        Accessible.focused: highlighted && picker.popup.opened

        indicator: SymbolIcon {
            x: (picker.popup.checkColumn - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.checked
            name: "checkmark"
            size: 10
            color: entry.highlighted ? Theme.textOnAccent : Theme.primary
        }
        contentItem: DataText {
            text: entry.text
            font: entry.font
            color: entry.highlighted ? Theme.textOnAccent : Theme.primary
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        // In the theme's colours: the list is a window of its own, which the form's palette does not reach.
        background: Rectangle {
            color: entry.highlighted ? Theme.accentFill : "transparent"
        }

        Rectangle {
            visible: entry.modelData.divider
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 6
            height: 1
            color: Theme.separator
        }
    }
}
