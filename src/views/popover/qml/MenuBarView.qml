import QtQuick
import Tov

// The session popover: one screen at a time, chosen by the view model (chat, resume screen, project page,
// new-session picker, session browser, main list), each change immediate. Each screen takes the keyboard
// when it shows, and Escape on any but the main list goes back; a chat opened from the keyboard gives
// the keyboard back to its row when it closes.
Rectangle {
    id: popover

    required property MenuBarViewModel viewModel
    // The session whose chat was opened from the main list's keyboard, until the list shows again.
    property QtObject keyboardSession: null

    objectName: "menuBarView"
    implicitWidth: viewModel.popoverWidth
    implicitHeight: viewModel.popoverHeight
    color: Theme.background

    Loader {
        id: screen

        objectName: "screen"
        anchors.fill: parent
        focus: true
        sourceComponent: {
            switch (popover.viewModel.screen) {
            case "chat": return chat
            case "resume": return resume
            case "project": return project
            case "picker": return picker
            case "browser": return browser
            default: return mainList
            }
        }
        onLoaded: {
            if (popover.keyboardSession && item instanceof MainSessionList) {
                item.focusSession(popover.keyboardSession)
                popover.keyboardSession = null
            }
        }
    }

    Component {
        id: mainList
        MainSessionList {
            viewModel: popover.viewModel
            onOpenedFromKeyboard: (session) => { popover.keyboardSession = session }
        }
    }
    Component {
        id: chat
        ChatView { viewModel: popover.viewModel.chat }
    }
    Component {
        id: resume
        ResumeScreen { viewModel: popover.viewModel }
    }
    Component {
        id: project
        ProjectDetailView { page: popover.viewModel.projectPage }
    }
    Component {
        id: picker
        NewSessionPicker { viewModel: popover.viewModel }
    }
    Component {
        id: browser
        SessionBrowser { viewModel: popover.viewModel }
    }
}
