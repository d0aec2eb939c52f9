import QtQuick
import QtQuick.Layouts
import Tov

// The last page; its button is the footer's.
ColumnLayout {
    id: page

    required property OnboardingViewModel viewModel
    // What a screen reader hears as the page comes.
    readonly property string title: "You're All Set!"
    readonly property string summary: viewModel.doneText + " " + viewModel.doneHint

    spacing: 16

    Item { Layout.fillHeight: true }
    SymbolIcon {
        name: "checkmark.circle.fill"
        size: 48
        color: Theme.green
        Layout.alignment: Qt.AlignHCenter
    }
    OnboardingHeading {
        text: page.title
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
