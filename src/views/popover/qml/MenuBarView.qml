import QtQuick
import Tov

// The session popover: one screen at a time, chosen by the view model (chat, resume screen, project page,
// new-session picker, session browser, main list), each change immediate.
Rectangle {
    id: popover

    required property MenuBarViewModel viewModel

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
    }

    Component {
        id: mainList
        MainSessionList { viewModel: popover.viewModel }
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
