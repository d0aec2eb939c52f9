import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The About tab: the application's icon, name, badge and version, how updates arrive, and quitting.
SettingsForm {
    id: tab

    required property AboutSettingsViewModel viewModel

    SettingsSection {
        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 16

            Image {
                source: "qrc:/icons/tov.svg"
                sourceSize: Qt.size(64, 64)
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                Layout.alignment: Qt.AlignHCenter
                Accessible.ignored: true
            }
            DataText {
                text: "Tovarine"
                font.pixelSize: Theme.title2
                font.weight: Font.DemiBold
                color: Theme.primary
                horizontalAlignment: Text.AlignHCenter
                // Stretches the column across the panel, so that every row is centred in it.
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 8
                Layout.alignment: Qt.AlignHCenter

                EarlyAccessBadge {
                    Layout.alignment: Qt.AlignVCenter
                }
                DataText {
                    objectName: "versionText"
                    text: tab.viewModel.versionText
                    font.pixelSize: Theme.caption
                    font.family: Theme.monospaceFamily
                    color: Theme.tertiary
                    Layout.alignment: Qt.AlignVCenter
                }
            }
            DataText {
                objectName: "updateNote"
                visible: text !== ""
                text: tab.viewModel.updateNote
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Theme.caption
                color: Theme.secondary
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
            }
        }
    }

    SettingsSection {
        SettingsRow {
            separator: false

            PlainButton {
                objectName: "quit"
                text: "Quit Tovarine"
                color: Theme.red
                onClicked: tab.viewModel.quit()
            }
            Item { Layout.fillWidth: true }
        }
    }
}
