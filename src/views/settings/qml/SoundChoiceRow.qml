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

            // A long file name ends in an ellipsis instead of running under the arrow.
            contentItem: DataText {
                leftPadding: 6
                rightPadding: picker.indicator ? picker.indicator.width : 0
                text: picker.displayText
                font: picker.font
                color: picker.palette.buttonText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }

            delegate: ItemDelegate {
                id: entry

                required property var modelData
                required property int index
                width: picker.popup.width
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
                    color: entry.highlighted ? entry.palette.highlightedText : entry.palette.text
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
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
            help: "Preview sound"
            onClicked: choice.row.preview()
        }
    }
}
