import QtQuick
import QtQuick.Layouts
import Tov

// The Back control at the leading edge of a screen's header: a left chevron and "Back" in the secondary
// colour, the whole label clickable, then free space. The screen says what Back does in onClicked.
RowLayout {
    id: row

    signal clicked()
    readonly property alias button: backButton

    spacing: 0

    PlainButton {
        id: backButton

        objectName: "backButton"
        symbol: "chevron.left"
        symbolSize: 11
        text: qsTr("Back")
        font.pixelSize: Theme.callout
        color: Theme.secondary
        onClicked: row.clicked()
    }
    Item {
        Layout.fillWidth: true
    }
}
