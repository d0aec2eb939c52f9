import QtQuick
import QtQuick.Layouts
import Tov

// The chat's messages, oldest first, with the status line and the end marker after them. It opens at its
// end, and moves to its end, briefly animated, whenever the number of messages changes.
ListView {
    id: list

    required property ChatViewModel viewModel
    readonly property ChatMessageListModel messages: viewModel.messages
    property int shownCount: 0

    // The messages take their text colours and fixed-pitch font from the theme.
    Binding { target: list.messages; property: "primaryColor"; value: Theme.primary }
    Binding { target: list.messages; property: "accentColor"; value: Theme.accent }
    Binding { target: list.messages; property: "monospaceFamily"; value: Theme.monospaceFamily }

    clip: true
    model: messages
    spacing: 6
    leftMargin: 14
    rightMargin: 14
    topMargin: 10
    bottomMargin: 10
    boundsBehavior: Flickable.StopAtBounds

    // Messages made while scrolling back are read in their places.
    ReadingOrder {
        container: list.contentItem
    }

    delegate: ChatMessageDelegate {
        width: ListView.view.width - 28
        messages: list.messages
    }

    footer: Column {
        width: ListView.view.width - 28
        topPadding: list.count > 0 && statusLine.visible ? 6 : 0

        RowLayout {
            id: statusLine

            objectName: "statusLine"
            visible: list.viewModel.showsStatusLine
            height: visible ? implicitHeight + 8 : 0
            spacing: 6

            TypingIndicator {
                Layout.alignment: Qt.AlignVCenter
            }
            DataText {
                objectName: "statusLineText"
                text: list.viewModel.statusLineText
                font.pixelSize: Theme.subheadline
                color: Theme.tertiary
                Layout.alignment: Qt.AlignVCenter
            }
        }
        Item {
            objectName: "endMarker"
            width: parent.width
            height: 1
        }
    }

    function scrollToEnd(animated) {
        if (!animated) {
            positionViewAtEnd()
            return
        }
        const from = contentY
        positionViewAtEnd()
        const to = contentY
        if (Math.abs(to - from) < 1)
            return
        contentY = from
        scrollAnimation.from = from
        scrollAnimation.to = to
        scrollAnimation.restart()
    }

    NumberAnimation {
        id: scrollAnimation
        target: list
        property: "contentY"
        duration: 200
        easing.type: Easing.OutQuad
    }

    onVisibleChanged: {
        if (visible)
            Qt.callLater(scrollToEnd, false)
    }
    Component.onCompleted: Qt.callLater(scrollToEnd, false)

    Connections {
        target: list.messages
        function onCountChanged() {
            // The first messages of a page open it at its end; later changes move there.
            const animated = list.shownCount > 0
            list.shownCount = list.messages.count
            Qt.callLater(list.scrollToEnd, animated)
        }
    }
}
