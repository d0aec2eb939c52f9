import QtQuick
import QtQuick.Controls
import Tov

// A pop-up of sounds for one event: "None", a divider, then the system's sounds, listed anew each time the
// pop-up opens. It shows the event's selection; an option is checked only when it is that selection.
OnboardingButton {
    id: picker

    required property OnboardingViewModel viewModel
    property string event
    // What the picker chooses for, as its accessible name; it shows no label of its own.
    property string label
    readonly property string selection: viewModel.soundSelections[event] ?? ""
    property var systemSounds: []

    size: "small"
    text: viewModel.soundSelectionTitles[event] ?? ""
    Accessible.role: Accessible.ComboBox
    Accessible.name: label
    Accessible.description: text

    contentItem: Item {
        implicitWidth: shownText.implicitWidth + chevron.width + 6
        implicitHeight: Math.max(shownText.implicitHeight, chevron.height)

        DataText {
            id: shownText
            anchors.left: parent.left
            anchors.right: chevron.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: picker.text
            font: picker.font
            color: Theme.primary
            elide: Text.ElideRight
        }
        SymbolIcon {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            size: 9
            color: Theme.secondary
        }
    }

    // The widest title the menu shows, measured when it opens, so that no title is cut (two of them
    // would read the same).
    property real widestTitle: 0

    onClicked: {
        systemSounds = viewModel.systemSounds()
        let widest = 0
        for (const name of systemSounds) {
            titleMetrics.text = viewModel.systemSoundTitle(name)
            widest = Math.max(widest, titleMetrics.advanceWidth)
        }
        widestTitle = Math.ceil(widest)
        menu.popup(picker, 0, picker.height)
    }

    TextMetrics {
        id: titleMetrics
        font: menu.font
    }

    // An option of the menu: a checkmark beside the chosen one only, no box beside the others. It shows
    // `chosen` whatever the press did: pressing the chosen option again toggles a checkable item off.
    component SoundOption: MenuItem {
        id: option

        property bool chosen
        checkable: true
        checked: chosen
        onToggled: checked = Qt.binding(() => option.chosen)
        indicator: SymbolIcon {
            x: option.leftPadding
            anchors.verticalCenter: parent.verticalCenter
            visible: option.checked
            name: "checkmark"
            size: 10
            color: Theme.primary
        }
        leftPadding: 26
        Accessible.onPressAction: clicked()
        contentItem: DataText {
            leftPadding: option.leftPadding
            text: option.text
            font: option.font
            color: option.highlighted ? option.palette.highlightedText : option.palette.windowText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }

    // Kept inside the window; a list longer than the window scrolls, with its scroll bar in sight.
    Menu {
        id: menu

        margins: 8
        // An option's text stands after the check's column (twice its padding) and keeps a margin.
        width: Math.min(Math.max(200, picker.widestTitle + 2 * 26 + 24), picker.Window.width - 2 * margins)
        contentItem: ListView {
            implicitHeight: contentHeight
            model: menu.contentModel
            interactive: contentHeight + menu.topPadding + menu.bottomPadding > menu.height
            clip: true
            currentIndex: menu.currentIndex
            ScrollBar.vertical: ScrollBar {
                objectName: "soundMenuScrollBar"
                policy: parent.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
        }

        palette.base: Theme.palette.base
        palette.text: Theme.primary
        palette.window: Theme.background
        palette.windowText: Theme.primary
        palette.highlight: Theme.accentFill
        palette.highlightedText: Theme.textOnAccent
        palette.mid: Theme.controlEdge
        // An edge that shows on a window of the same colour, light or dark.
        background: Rectangle {
            implicitWidth: 200
            color: Theme.background
            border.width: 1
            border.color: Theme.controlEdge
        }

        SoundOption {
            objectName: "soundOption-none"
            text: "None"
            chosen: picker.selection === "none"
            onTriggered: picker.viewModel.chooseSound(picker.event, "none")
        }
        MenuSeparator {}

        Instantiator {
            model: picker.systemSounds
            onObjectAdded: (index, object) => menu.insertItem(index + 2, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)

            SoundOption {
                required property string modelData

                objectName: "soundOption-" + modelData
                text: picker.viewModel.systemSoundTitle(modelData)
                chosen: picker.selection === "system:" + modelData
                onTriggered: picker.viewModel.chooseSound(picker.event, "system:" + modelData)
            }
        }
    }
}
