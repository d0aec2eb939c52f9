import QtQuick
import QtQuick.Layouts
import Tov

// The first page: the application's icon, a welcome and what Tovarine is for.
ColumnLayout {
    id: page

    required property OnboardingViewModel viewModel
    // What a screen reader hears as the page comes.
    readonly property string title: "Welcome to Tovarine"
    readonly property string summary: viewModel.welcomeText

    spacing: 16

    Item { Layout.fillHeight: true }
    Image {
        source: "qrc:/icons/tov.svg"
        sourceSize: Qt.size(64, 64)
        Layout.preferredWidth: 64
        Layout.preferredHeight: 64
        Layout.alignment: Qt.AlignHCenter
        Accessible.ignored: true
    }
    OnboardingHeading {
        text: page.title
        size: 24
    }
    EarlyAccessBadge {
        Layout.alignment: Qt.AlignHCenter
    }
    OnboardingParagraph {
        objectName: "welcomeText"
        text: viewModel.welcomeText
    }
    Item { Layout.fillHeight: true }
    DataText {
        text: "Let's make sure everything is set up."
        color: Theme.tertiary
        font.pixelSize: Theme.subheadline
        bottomPadding: 8
        Layout.alignment: Qt.AlignHCenter
    }
}
