import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The sound of one event: its label and symbol, a picker of "None", the system sounds, a chosen file and
// "Custom…", and a button that plays the choice.
SettingsRow {
    id: choice

    required property SoundSettingRow row

    objectName: "soundRow_" + row.key

    TextMetrics {
        id: entryMetrics
        font.pixelSize: Theme.body
    }
    // The widest entry of the picker's list, measured when it opens, so that no entry is cut (two of them
    // would read the same).
    property real widestEntry: 0
    function measureEntries() {
        let widest = 0
        for (const entry of choice.row.entries) {
            entryMetrics.text = entry.text ?? ""
            widest = Math.max(widest, entryMetrics.advanceWidth)
        }
        widestEntry = Math.ceil(widest)
    }

    RowLayout {
        spacing: 6
        Layout.fillWidth: true

        SymbolIcon {
            name: choice.row.symbol
            size: Theme.body
            color: Theme.secondary
        }
        DataText {
            text: choice.row.label
            font.pixelSize: Theme.body
            color: Theme.primary
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        ComboBox {
            id: picker
            objectName: "soundPicker_" + choice.row.key
            Layout.preferredWidth: 120
            font.pixelSize: Theme.body
            model: choice.row.entries
            textRole: "text"
            valueRole: "value"
            currentIndex: choice.row.selectedIndex
            displayText: currentIndex < 0 ? "" : currentText
            onActivated: index => choice.row.choose(index)
            Accessible.name: choice.row.label

            hoverEnabled: true

            FocusRing {
                inset: -3
                radius: 9
            }

            // A long file name ends in an ellipsis instead of running under the arrow.
            contentItem: DataText {
                leftPadding: 8
                rightPadding: picker.indicator ? picker.indicator.width + 10 : 0
                text: picker.displayText
                font: picker.font
                color: Theme.primary
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            indicator: SymbolIcon {
                x: picker.width - width - 8
                y: (picker.height - height) / 2
                name: "chevron.down"
                size: 9
                color: Theme.secondary
            }
            // Rounded and framed as the window's buttons are.
            background: Rectangle {
                implicitHeight: 26
                radius: 6
                color: picker.down ? Theme.buttonFillPressed : picker.hovered ? Theme.buttonFillHover : Theme.buttonFill
                border.width: 1
                border.color: Theme.border
            }
            // Inside the window and as wide as its longest entry; a list longer than the window scrolls,
            // with its scroll bar in sight.
            popup: Popup {
                y: picker.height
                width: Math.min(Math.max(picker.width, choice.widestEntry + 40), picker.Window.width - 16)
                height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                                 picker.Window.height - topMargin - bottomMargin)
                topMargin: 8
                bottomMargin: 8
                leftMargin: 8
                rightMargin: 8
                padding: 1
                onAboutToShow: choice.measureEntries()

                contentItem: ListView {
                    clip: true
                    implicitHeight: contentHeight
                    model: picker.delegateModel
                    currentIndex: picker.highlightedIndex
                    highlightMoveDuration: 0
                    interactive: contentHeight > height
                    ScrollBar.vertical: ScrollBar {
                        policy: parent.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                        palette.mid: Theme.quaternary
                        palette.dark: Theme.secondary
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

            delegate: ItemDelegate {
                id: entry

                required property var modelData
                required property int index
                width: ListView.view ? ListView.view.width : picker.popup.width
                enabled: !modelData.divider
                height: modelData.divider ? 9 : implicitHeight
                text: modelData.divider ? "" : modelData.text
                font.pixelSize: Theme.body
                highlighted: picker.highlightedIndex === index
                checkable: !modelData.divider
                checked: picker.currentIndex === index
                // Choosing the chosen entry again toggles it off: it shows the choice again.
                onToggled: checked = Qt.binding(() => picker.currentIndex === index)
                contentItem: DataText {
                    text: entry.text
                    font: entry.font
                    color: entry.highlighted ? Theme.textOnAccent : Theme.primary
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                // In the theme's colours: the list is a window of its own, which the form's palette
                // does not reach.
                background: Rectangle {
                    color: entry.highlighted ? Theme.accentFill : "transparent"
                }

                Rectangle {
                    visible: modelData.divider
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.margins: 6
                    height: 1
                    color: Theme.separator
                }
            }
        }
        PlainButton {
            objectName: "soundPreview_" + choice.row.key
            symbol: "play.fill"
            symbolSize: 9
            color: Theme.secondary
            help: "Preview sound for " + choice.row.label
            onClicked: choice.row.preview()
        }
    }
}
