import QtQuick
import QtQuick.Layouts
import Tov

// The details of one session, shown from the chat page's title: its state, where and as what it runs,
// when it started and last changed, how much context it used, its last prompt and its current tool. It
// only shows; the values of the detail rows can be selected and copied, and each is a stop of Tab that a
// screen reader reads with its label ("Path: ~/src/api"), whole even where its lines cut it.
Item {
    id: popover

    required property SessionInfoViewModel viewModel

    readonly property color statusColor: viewModel.statusColor === "green" ? Theme.green : Theme.orange

    implicitWidth: 260
    implicitHeight: content.implicitHeight + 24

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    ColumnLayout {
        id: content
        x: 12
        y: 12
        width: popover.width - 24
        spacing: 10

        RowLayout {
            objectName: "statusBadge"
            spacing: 6

            SymbolIcon {
                objectName: "statusSymbol"
                name: popover.viewModel.statusSymbol
                size: Theme.subheadline
                color: popover.statusColor
                Layout.alignment: Qt.AlignVCenter
            }
            DataText {
                objectName: "statusLabel"
                text: popover.viewModel.statusLabel
                font.pixelSize: Theme.callout
                font.weight: Font.Medium
                color: popover.statusColor
                Layout.alignment: Qt.AlignVCenter
            }
        }

        Divider {}

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true

            Repeater {
                model: popover.viewModel.rows

                RowLayout {
                    id: infoRow
                    required property var modelData
                    objectName: "infoRow"
                    spacing: 8
                    Layout.fillWidth: true

                    DataText {
                        text: infoRow.modelData.label
                        Accessible.ignored: true   // the value says it
                        font.pixelSize: Theme.caption
                        font.weight: Font.Medium
                        color: Theme.secondary
                        horizontalAlignment: Text.AlignRight
                        Layout.preferredWidth: 60
                        Layout.alignment: Qt.AlignTop
                    }
                    TextEdit {
                        id: value
                        objectName: "infoValue"
                        // Lines that end where a folder's or a word's name does; a value longer than its lines
                        // loses its middle, where the last line starts with an ellipsis.
                        text: popover.viewModel.valueLines(infoRow.modelData.value, width - 1, font,
                                                           infoRow.modelData.maxLines)
                        readOnly: true
                        selectByMouse: true
                        activeFocusOnTab: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: infoRow.modelData.label + ": " + infoRow.modelData.value
                        wrapMode: TextEdit.NoWrap
                        font.pixelSize: Theme.subheadline
                        color: Theme.primary
                        selectionColor: Theme.selection
                        selectedTextColor: color
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                    }
                }
            }
        }

        Divider {
            visible: popover.viewModel.showsLastPrompt
        }
        ColumnLayout {
            objectName: "lastPromptSection"
            visible: popover.viewModel.showsLastPrompt
            spacing: 3
            Layout.fillWidth: true

            DataText {
                text: "Last Prompt"
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.secondary
            }
            DataText {
                objectName: "lastPrompt"
                text: popover.viewModel.lastPrompt
                font.pixelSize: Theme.subheadline
                color: Theme.primary
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }

        Divider {
            visible: popover.viewModel.showsTool
        }
        RowLayout {
            objectName: "toolSection"
            visible: popover.viewModel.showsTool
            spacing: 4

            DataText {
                text: "Tool"
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.secondary
                Layout.alignment: Qt.AlignVCenter
            }
            DataText {
                objectName: "toolName"
                text: popover.viewModel.toolName
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.subheadline
                color: Theme.primary
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }
}
