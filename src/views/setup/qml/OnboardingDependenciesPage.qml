import QtQuick
import QtQuick.Layouts
import Tov

// The checks for the Claude Code command and Python 3, one row each, under a heading that says what they
// found once both have ended.
ColumnLayout {
    id: page

    required property OnboardingViewModel viewModel
    // What a screen reader hears as the page comes, and again when the checks end.
    readonly property string title: viewModel.dependencyHeading
    readonly property string summary: viewModel.dependencySummary !== "" ? viewModel.dependencySummary : lead.text

    spacing: 16

    Item { Layout.fillHeight: true }
    OnboardingHeading {
        objectName: "dependencyHeading"
        text: page.title
    }
    DataText {
        id: lead
        text: "Tovarine needs these to connect to Claude Code."
        color: Theme.secondary
        font.pixelSize: Theme.body
        Layout.alignment: Qt.AlignHCenter
    }
    ColumnLayout {
        spacing: 12
        Layout.fillWidth: true
        Layout.leftMargin: 50
        Layout.rightMargin: 50

        OnboardingDependencyRow {
            objectName: "onboardingClaudeRow"
            row: page.viewModel.dependencyRows[0]
            status: page.viewModel.claudeCodeState
            path: page.viewModel.claudeCodePath
            onRecheck: page.viewModel.startCheck(row.name)
            Layout.fillWidth: true
        }
        OnboardingDependencyRow {
            objectName: "onboardingPythonRow"
            row: page.viewModel.dependencyRows[1]
            status: page.viewModel.pythonState
            path: page.viewModel.pythonPath
            onRecheck: page.viewModel.startCheck(row.name)
            Layout.fillWidth: true
        }
    }
    Item { Layout.fillHeight: true }
}
