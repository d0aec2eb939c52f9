import QtQuick
import Tov

// "Early Access", one badge wherever Tovarine names itself (the sessions' header, the welcome page, About):
// bold orange on an orange capsule, at the caption size, the smallest that still reads.
Rectangle {
    id: badge

    objectName: "earlyAccessBadge"
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Theme.orangeTintStrong

    DataText {
        id: label
        anchors.centerIn: parent
        text: "Early Access"
        color: Theme.orange
        font.pixelSize: Theme.caption
        font.bold: true
        font.family: Theme.monospaceFamily
    }
}
