import QtQuick
import Tov

// A sentence that tells how something the user asked for went (the hook installed or why not, a file that
// did not open), drawn as plain text and wrapped. A screen reader hears it as a notification when it
// appears and each time its text changes while it shows, wherever the keyboard is; `details` are heard
// after it. A `selectable` line is a stop of Tab whose text the keyboard or the pointer selects and copies
// (a path to open by hand). A ring shows when it has the keyboard.
TextEdit {
    id: line

    property bool selectable: false
    property string details
    // Set for a moment after the line comes on screen, when Qt tells readers of it by itself.
    property bool justShown: false

    // Has a reader hear the line again now (the same outcome once more), unless it has just come on
    // screen and been heard.
    function announce() {
        if (line.visible && line.text !== "" && !line.justShown)
            ScreenReaderNews.shown(line)
    }

    textFormat: TextEdit.PlainText
    readOnly: true
    wrapMode: TextEdit.Wrap
    selectByMouse: selectable
    selectByKeyboard: selectable
    persistentSelection: selectable
    activeFocusOnTab: selectable
    activeFocusOnPress: selectable
    selectionColor: Theme.selection
    selectedTextColor: color

    // Never ignored: an ignored item is not heard as it comes on screen, and a binding that ends being
    // ignored can run after the one that shows it. Its owner hides it while it has nothing to say.
    Accessible.role: Accessible.Notification
    Accessible.name: text
    Accessible.description: details

    onVisibleChanged: {
        if (!visible)
            return
        justShown = true
        Qt.callLater(() => line.justShown = false)
    }
    onTextChanged: if (visible && !justShown) line.announce()

    FocusRing {
        inset: -4
        radius: 5
    }
}
