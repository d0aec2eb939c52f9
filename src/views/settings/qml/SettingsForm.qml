import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// A tab's form in the grouped style: its sections stacked from the top, scrolling when they are taller
// than the window, and to the control that has the keyboard.
Flickable {
    id: form

    default property alias sections: column.data

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 2 * column.anchors.margins
    boundsBehavior: Flickable.StopAtBounds
    // In sight whenever there is more below (or above): the style's own bar shows only while it moves.
    ScrollBar.vertical: ScrollBar {
        objectName: "formScrollBar"
        policy: form.contentHeight > form.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        // The handle in the text's colour, so that it shows on either palette's background.
        palette.mid: Theme.quaternary
        palette.dark: Theme.secondary
        // Moved by the pointer and the wheel; from the keyboard the form scrolls to what has the keys.
        focusPolicy: Qt.NoFocus
        Accessible.name: "Scroll"
    }

    FocusScroller {
        flickable: form
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 18
    }
}
