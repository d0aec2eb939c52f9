import QtQuick
import QtQuick.Controls

// A tool tip that draws its text as plain text, as DataText does: the attached ToolTip of Controls reads
// markup. Declare it where it is shown (for example `DataToolTip { text: ...; visible: hover.hovered }`),
// or in a Loader that is active only while it shows, where many items may carry one (there it calls open()
// when completed: `visible: true` would skip the delay).
ToolTip {
    id: tip

    delay: Qt.styleHints.mousePressAndHoldInterval

    contentItem: DataText {
        text: tip.text
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
