import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// One capability: its symbol, title and a subtitle of at most two lines on a faint rounded card. A
// capability this desktop cannot offer now is drawn in grey, with a warning mark and the reason in place
// of the subtitle. A screen reader reads the texts shown, each once: the card itself says nothing.
Rectangle {
    id: card

    property string symbol
    property color tint: Theme.primary
    property string title
    property string subtitle
    property string note

    objectName: "onboardingCapabilityCard"
    implicitHeight: Math.max(76, content.implicitHeight) + 16
    radius: 10
    color: Theme.fillFaint

    // From the top, so that the symbols and titles of a row's cards line up whatever their subtitles'
    // lengths; the card takes its row's height, the tallest card's.
    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        anchors.topMargin: 12
        spacing: 8

        // What the capability is, in grey while it is not to be had.
        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true

            SymbolIcon {
                name: card.symbol
                size: 20
                color: card.note !== "" ? Theme.quaternary : card.tint
                Layout.alignment: Qt.AlignHCenter
            }
            DataText {
                objectName: "onboardingCapabilityTitle"
                text: card.title
                color: card.note !== "" ? Theme.tertiary : Theme.primary
                font.pixelSize: 12
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            // A card that is not to be had says why in its place.
            DataText {
                visible: card.note === ""
                text: card.subtitle
                color: Theme.secondary
                font.pixelSize: 11
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        // Why it is not to be had, in full and at full strength.
        DataText {
            objectName: "onboardingCapabilityReason"
            visible: card.note !== ""
            text: card.note
            color: Theme.orange
            font.pixelSize: Theme.caption
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true }
    }

    SymbolIcon {
        objectName: "onboardingCapabilityNote"
        visible: card.note !== ""
        name: "exclamationmark.triangle.fill"
        size: 11
        color: Theme.orange
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 7
    }
}
