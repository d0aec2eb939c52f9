import QtQuick
import QtQuick.Layouts
import Tov

// The last page; its button is the footer's.
ColumnLayout {
    required property OnboardingViewModel viewModel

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
        objectName: "doneText"
        text: viewModel.doneText
    }
    DataText {
        objectName: "doneHint"
        text: viewModel.doneHint
        color: Theme.tertiary
        font.pixelSize: Theme.subheadline
        topPadding: 8
        Layout.alignment: Qt.AlignHCenter
    }
    Item { Layout.fillHeight: true }
}
