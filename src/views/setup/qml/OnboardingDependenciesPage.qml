import QtQuick
import QtQuick.Layouts
import Tov

// The checks for the Claude Code command and Python 3, one row each.
ColumnLayout {
    id: page

    required property OnboardingViewModel viewModel

    spacing: 16

    Item { Layout.fillHeight: true }
    OnboardingHeading {
        text: "Checking Dependencies"
    }
    DataText {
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
