import QtQuick
import Tov

// A row of a list or page that opens something when pressed: a tap anywhere on it, Return, Enter or Space
// while it has the keyboard, and a screen reader's press all emit `tapped`. It is a stop of Tab while
// `tabStop` (a list makes only its current row one, and moves between rows with the arrow keys), and
// shows the focus ring while it has the keyboard. The row itself draws the rest: content, hover, highlight.
Item {
    id: row

    property bool tabStop: true
    signal tapped()

    // Kept while it has the keyboard: Qt cannot take it from the item that has it.
    activeFocusOnTab: tabStop || activeFocus
    Accessible.role: Accessible.Button
    Accessible.onPressAction: row.tapped()
    Keys.onReturnPressed: row.tapped()
    Keys.onEnterPressed: row.tapped()
    Keys.onSpacePressed: row.tapped()

    TapHandler {
        onTapped: row.tapped()
    }
    FocusRing {}
}
