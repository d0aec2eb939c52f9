import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The Debug tab: resetting onboarding, so that setup opens at the next start, and the debug log, with why
// it did not open when the desktop could not open it.
SettingsForm {
    id: tab

    required property DebugSettingsViewModel viewModel

    SettingsSection {
        SettingsRow {
            label: "Reset Onboarding"
            separator: false

            ButtonOrMessage {
                objectName: "resetOnboarding"
                buttonText: "Reset"
                buttonName: "Reset Onboarding"
                message: tab.viewModel.showResetConfirmation ? "Reset! Restart to see onboarding." : ""
                messageColor: Theme.green
                onClicked: tab.viewModel.reset()
            }
        }
        SettingsNote {
            text: "Shows the setup wizard again on next launch."
        }
    }

    SettingsSection {
        SettingsRow {
            label: "Debug Log"
            separator: false

            SettingsButton {
                objectName: "openLog"
                text: "Open Log"
                Accessible.name: "Open Debug Log"
                // The same failure again is heard again.
                onClicked: {
                    tab.viewModel.openLog()
                    openFailure.announce()
                }
            }
        }
        SettingsNote {
            objectName: "logPath"
            text: tab.viewModel.logPathText
            monospaced: true
        }
        OutcomeLine {
            id: openFailure
            objectName: "openLogFailure"
            visible: text !== ""
            text: tab.viewModel.openFailure
            selectable: true
            font.pixelSize: Theme.callout
            color: Theme.orange
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 10
        }
    }
}
