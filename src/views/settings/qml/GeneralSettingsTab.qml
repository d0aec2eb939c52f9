import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The General tab: launch at login, the display mode, desktop notifications, the Claude Code hook and
// the sounds. Every control writes its setting at once.
SettingsForm {
    id: tab

    required property GeneralSettingsViewModel viewModel
    readonly property var settings: viewModel.settings

    // The sounds, the notification status and the hook are read each time the tab comes on screen: when
    // the tab is chosen, and when its window, made once, is shown again.
    readonly property bool onScreen: visible && Window.visibility !== Window.Hidden
    onOnScreenChanged: if (onScreen) viewModel.tabShown()
    Component.onCompleted: if (onScreen) viewModel.tabShown()

    SettingsSection {
        SettingsSwitchRow {
            objectName: "launchAtLogin"
            label: "Launch at Login"
            separator: false
            checked: tab.viewModel.launchAtLogin
            onToggled: checked => tab.viewModel.updateLaunchAtLogin(checked)
        }
        SettingsRow {
            objectName: "displayMode"
            label: "Display Mode"

            DisplayModePicker {
                choices: tab.viewModel.displayModeChoices
                mode: tab.settings.displayMode
                onPicked: mode => tab.settings.displayMode = mode
            }
        }
    }

    SettingsSection {
        title: "Notifications"

        // Authorised: the switch and, while it is on, one per event.
        SettingsSwitchRow {
            objectName: "notificationsEnabled"
            visible: tab.viewModel.notificationForm === GeneralSettingsViewModel.SwitchesForm
            label: "Desktop Notifications"
            separator: false
            checked: tab.settings.notificationsEnabled
            onToggled: checked => tab.settings.notificationsEnabled = checked
        }
        SettingsSwitchRow {
            objectName: "notifyPermission"
            visible: tab.viewModel.showsNotificationSwitches
            label: "Permission Prompts"
            checked: tab.settings.notifyPermission
            onToggled: checked => tab.settings.notifyPermission = checked
        }
        SettingsSwitchRow {
            objectName: "notifyTaskComplete"
            visible: tab.viewModel.showsNotificationSwitches
            label: "Task Complete"
            checked: tab.settings.notifyTaskComplete
            onToggled: checked => tab.settings.notifyTaskComplete = checked
        }
        SettingsSwitchRow {
            objectName: "notifyQuestion"
            visible: tab.viewModel.showsNotificationSwitches
            label: "Questions"
            checked: tab.settings.notifyQuestion
            onToggled: checked => tab.settings.notifyQuestion = checked
        }

        // Not yet asked: a button that asks.
        SettingsRow {
            visible: tab.viewModel.notificationForm === GeneralSettingsViewModel.RequestForm
            label: "Desktop Notifications"
            separator: false

            SettingsButton {
                objectName: "requestNotifications"
                text: "Request Permission"
                onClicked: tab.viewModel.requestNotificationPermission()
            }
        }

        // No notification service to be had: what is missing, and nothing to press.
        SettingsRow {
            visible: tab.viewModel.notificationForm === GeneralSettingsViewModel.UnavailableForm
            label: "Desktop Notifications"
            separator: false
        }
        SettingsNote {
            objectName: "notificationsMissing"
            visible: tab.viewModel.notificationForm === GeneralSettingsViewModel.UnavailableForm
            text: tab.viewModel.notificationServiceMissingText
        }
    }

    SettingsSection {
        title: "Integration"

        SettingsRow {
            label: "Claude Code Hook"
            separator: false

            SymbolIcon {
                objectName: "hookSymbol"
                name: tab.viewModel.hookSymbol
                size: Theme.callout
                color: tab.viewModel.hookInstalled ? Theme.green : Theme.orange
            }
            ButtonOrMessage {
                objectName: "installHook"
                buttonText: tab.viewModel.hookButtonTitle
                buttonName: tab.viewModel.hookButtonTitle + " Claude Code Hook"
                busy: tab.viewModel.installingHook
                message: tab.viewModel.hookStatusMessage
                onClicked: tab.viewModel.installHook()
            }
        }
        SettingsNote {
            text: "Connects Claude Code sessions to Tovarine. Restart sessions after installing."
        }
    }

    SoundSettingsSection {
        viewModel: tab.viewModel
    }
}
