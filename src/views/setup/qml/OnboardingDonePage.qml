import QtQuick
import QtQuick.Layouts
import Tov

// The last page; its button is the footer's.
ColumnLayout {
    spacing: 16

    Item { Layout.fillHeight: true }
    SymbolIcon {
        name: "checkmark.circle.fill"
        size: 48
        color: Theme.green
        Layout.alignment: Qt.AlignHCenter
    }
    OnboardingHeading {
        text: "You're All Set!"
        size: 24
    }
    OnboardingParagraph {
        text: "Tovarine will live in your menu bar and notify you\nwhen Claude Code sessions need your attention."
    }
    DataText {
        text: "Click the menu bar icon to get started."
        color: Theme.tertiary
        font.pixelSize: Theme.subheadline
        topPadding: 8
        Layout.alignment: Qt.AlignHCenter
    }
    Item { Layout.fillHeight: true }
}
