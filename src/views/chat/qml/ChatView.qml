import QtQuick
import QtQuick.Layouts
import Tov

// The chat of one session: its header with Back; the transcript, cards and input bar come with the page.
ColumnLayout {
    id: chat

    required property MenuBarViewModel viewModel
    readonly property TovSession session: viewModel.chatSession

    objectName: "chatView"
    spacing: 0

    ScreenHeader {
        title: chat.session ? (chat.session.projectName !== undefined ? chat.session.projectName : chat.session.id.substring(0, 8)) : ""
        Layout.fillWidth: true
        onBack: chat.viewModel.closeChat()
    }
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
