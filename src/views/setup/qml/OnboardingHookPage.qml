import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// Installing the hook: the page's own Install button, then a spinner while it runs, then the outcome:
// a green check, or the failure in orange, in one sentence with its details on request, and Retry. The
// keyboard follows: from the Install button to the "Installing…" line, then to the outcome's sentence
// (Return goes on), or to Retry, which a screen reader hears with the failure. A reader hears the outcome
// as it comes.
ColumnLayout {
    id: page

    required property OnboardingViewModel viewModel
    readonly property string status: viewModel.hookState
    // What a screen reader hears as the page comes.
    readonly property string title: "Install Hook"
    readonly property string summary: paragraph.text

    spacing: 16

    // The page's own control for the keyboard: true when there is one.
    function focusFirst() {
        const control = status === "unchecked" ? installButton : status === "notFound" ? retryButton : null
        if (control)
            control.forceActiveFocus()
        return control !== null
    }
    // The keyboard follows the installation: it waits on the "Installing…" line, then goes where the
    // outcome is.
    onStatusChanged: {
        if (status === "checking") {
            if (page.visible)
                installing.forceActiveFocus()
        } else if (installing.activeFocus) {
            Qt.callLater(page.focusOutcome)
        }
    }
    function focusOutcome() {
        if (status === "found")
            outcome.forceActiveFocus()
        else if (!focusFirst())
            page.done()
    }
    // The page has no control of its own left: the keyboard goes to the window's next step.
    signal done()

    Item { Layout.fillHeight: true }
    SymbolIcon {
        name: "link.badge.plus"
        size: 36
        color: Theme.orange
        Layout.alignment: Qt.AlignHCenter
    }
    OnboardingHeading {
        text: page.title
    }
    OnboardingParagraph {
        id: paragraph
        text: "The hook connects Claude Code sessions to Tovarine.\nIt registers a small script that runs on session events."
    }

    OnboardingButton {
        id: installButton

        objectName: "hookInstallButton"
        visible: page.status === "unchecked"
        text: "Install Hook"
        // The window's own button says "Install Hook" too, below.
        Accessible.name: "Install Hook for Claude Code"
        highlighted: true
        onClicked: page.viewModel.installHook()
        Layout.alignment: Qt.AlignHCenter
    }

    BusyIndicator {
        objectName: "hookSpinner"
        visible: page.status === "checking"
        running: visible
        implicitWidth: 16
        implicitHeight: 16
        padding: 0
        palette.text: Theme.secondary
        Layout.alignment: Qt.AlignHCenter
    }
    DataText {
        id: installing

        // Holds the keyboard while the hook installs, and says so.
        readonly property bool keepsKeyboard: true

        visible: page.status === "checking"
        text: "Installing…"
        color: Theme.secondary
        font.pixelSize: Theme.subheadline
        Layout.alignment: Qt.AlignHCenter
    }

    RowLayout {
        visible: page.status === "notFound" || page.status === "found"
        spacing: 6
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: false

        SymbolIcon {
            name: page.status === "found" ? "checkmark.circle.fill" : "xmark.circle"
            color: page.status === "found" ? Theme.green : Theme.orange
            Layout.alignment: Qt.AlignVCenter
        }
        OutcomeLine {
            id: outcome

            // Holds the keyboard once the hook is in place, and says so.
            readonly property bool keepsKeyboard: true

            objectName: "hookStatusText"
            text: page.viewModel.hookStatusText
            details: restartHint.visible ? restartHint.text : ""
            color: page.status === "found" ? Theme.primary : Theme.orange
            font.pixelSize: Theme.subheadline
            // A long failure wraps within the page's margins.
            Layout.maximumWidth: page.width - 100
        }
    }
    DetailsDisclosure {
        objectName: "hookDetails"
        visible: page.status === "notFound" && details !== ""
        details: page.viewModel.hookDetails
        horizontalAlignment: TextEdit.AlignHCenter
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: page.width - 100
    }
    OnboardingButton {
        id: retryButton

        objectName: "hookRetryButton"
        visible: page.status === "notFound"
        text: "Retry"
        Accessible.description: outcome.text
        size: "small"
        onClicked: page.viewModel.installHook()
        Layout.alignment: Qt.AlignHCenter
    }
    DataText {
        id: restartHint
        objectName: "hookRestartHint"
        visible: page.viewModel.showsRestartHint
        text: "Restart any running Claude Code sessions to activate."
        color: Theme.tertiary
        font.pixelSize: Theme.caption
        Layout.alignment: Qt.AlignHCenter
    }

    Item { Layout.fillHeight: true }
}
