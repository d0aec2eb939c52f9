import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// One thing Tov did on its own that the user is to hear of (a file of its own it could not use and set
// aside, and where it went), above the sessions, until its close button dismisses it. The text wraps
// anywhere, so that a long path is shown whole. A screen reader hears it as a notification when it
// appears and each time its window comes to the front while it is there, wherever the keyboard is.
Rectangle {
    id: banner

    property string notice

    signal dismissed()

    objectName: "notice"
    color: Theme.orangeTint
    radius: 6
    implicitHeight: content.implicitHeight + 12
    Accessible.role: Accessible.Notification
    Accessible.name: qsTr("Notice")
    Accessible.description: notice

    readonly property bool inSight: visible && Window.active
    onInSightChanged: if (inSight) ScreenReaderNews.shown(banner)
    Component.onCompleted: if (inSight) ScreenReaderNews.shown(banner)

    RowLayout {
        id: content

        x: 10
        y: 6
        width: banner.width - 16
        spacing: 6

        SymbolIcon {
            name: "exclamationmark.triangle.fill"
            size: Theme.caption
            color: Theme.orange
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
        }
        DataText {
            objectName: "noticeText"
            text: banner.notice
            font.pixelSize: Theme.subheadline
            color: Theme.primary
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            Layout.fillWidth: true
        }
        PlainButton {
            objectName: "dismissNoticeButton"
            symbol: "xmark.circle.fill"
            symbolSize: Theme.body
            color: Theme.secondary
            help: qsTr("Dismiss notice")
            Layout.alignment: Qt.AlignTop
            onClicked: banner.dismissed()
        }
    }
}
