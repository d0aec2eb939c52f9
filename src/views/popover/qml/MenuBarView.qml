import QtQuick
import Tov

// The session popover: one screen at a time, chosen by the view model (chat, resume screen, project page,
// new-session picker, session browser, main list), each change immediate. Each screen puts the keyboard
// on its first control when it shows (`focusFirst`), and Escape on any but the main list goes back; when
// the main list comes back, the keyboard goes back to the row or the button that left it.
Rectangle {
    id: popover

    required property MenuBarViewModel viewModel
    // The session whose chat was opened from the main list's keyboard, or the main list's button that
    // opened another screen, until the list shows again.
    property QtObject keyboardSession: null
    property string keyboardButton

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
            if (item instanceof MainSessionList && (popover.keyboardSession || popover.keyboardButton !== "")) {
                if (popover.keyboardSession)
                    item.focusSession(popover.keyboardSession)
                else
                    item.focusButton(popover.keyboardButton)
                popover.keyboardSession = null
                popover.keyboardButton = ""
            } else if (item && popover.activeFocus) {
                item.focusFirst()
            }
        }
    }

    FocusKeeper {
        takeFocus: () => {
            if (screen.item)
                screen.item.focusFirst()
        }
    }

    Component {
        id: mainList
        MainSessionList {
            viewModel: popover.viewModel
            onOpenedFromKeyboard: (session) => { popover.keyboardSession = session }
            onOpenedFromButton: (name) => { popover.keyboardButton = name }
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
