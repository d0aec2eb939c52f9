import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The Telegram form: the bot's status, its notifications switch, the bot token and the chat id. The
// settings window does not show it.
SettingsForm {
    id: tab

    required property TelegramSettingsViewModel viewModel

    SettingsSection {
        SettingsRow {
            label: "Status"
            separator: false

            Rectangle {
                implicitWidth: 6
                implicitHeight: 6
                radius: 3
                color: tab.viewModel.status === TelegramSettingsViewModel.Paused ? Theme.orange : Theme.red
            }
            DataText {
                objectName: "telegramStatus"
                text: tab.viewModel.statusText
                font.pixelSize: Theme.body
                color: Theme.secondary
            }
        }
        SettingsSwitchRow {
            objectName: "telegramNotifications"
            visible: tab.viewModel.showsNotificationsSwitch
            label: "Notifications"
            checked: tab.viewModel.notificationsOn
            onToggled: checked => tab.viewModel.notificationsOn = checked
        }
        SettingsRow {
            label: "Bot Token"

            TextField {
                objectName: "botToken"
                echoMode: TextInput.Password
                text: tab.viewModel.botToken
                font.pixelSize: Theme.body
                Layout.preferredWidth: 220
                Accessible.name: "Bot Token"
                onTextEdited: tab.viewModel.botToken = text
            }
        }
        SettingsRow {
            label: "Chat ID"

            TextField {
                objectName: "chatID"
                text: tab.viewModel.chatID
                font.pixelSize: Theme.body
                Layout.preferredWidth: 220
                Accessible.name: "Chat ID"
                onTextEdited: tab.viewModel.chatID = text
            }
        }
        SettingsNote {
            text: "Create a bot via @BotFather, then send /start to get your chat ID."
        }
    }
}
