import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The content of the "Tovarine Settings" window: the General, About and Debug tabs, in that order. The
// window that holds it is at least 440 x 480. When it opens the keyboard is on the chosen tab.
Pane {
    id: view

    required property SettingsViewModel viewModel

    function focusFirst() {
        if (tabs.currentItem)
            tabs.currentItem.forceActiveFocus()
    }

    FocusKeeper {
        takeFocus: () => view.focusFirst()
    }

    // The panel under the tabs is named by the tab it shows.
    Accessible.name: tabs.currentItem ? tabs.currentItem.text : ""

    implicitWidth: 440
    implicitHeight: 480
    padding: 0
    background: Rectangle { color: Theme.background }

    // The controls take their colours from the palette the texts use (the application's), which Qt Quick
    // Controls do not follow by themselves; a chosen entry is the accent fill with its label, which read.
    palette.window: Theme.palette.window
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.alternateBase: Theme.palette.alternateBase
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.highlight: Theme.accentFill
    palette.highlightedText: Theme.textOnAccent
    palette.light: Theme.palette.light
    palette.midlight: Theme.palette.midlight
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.shadow: Theme.palette.shadow

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            objectName: "settingsTabs"
            currentIndex: view.viewModel.currentTab
            onCurrentIndexChanged: view.viewModel.currentTab = currentIndex
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            spacing: 4
            background: Item {}
            Accessible.name: "Settings pages"

            SettingsTabButton { objectName: "generalTab"; text: "General"; symbol: "gearshape" }
            SettingsTabButton { objectName: "aboutTab"; text: "About"; symbol: "info.circle" }
            SettingsTabButton { objectName: "debugTab"; text: "Debug"; symbol: "wrench.and.screwdriver" }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            implicitHeight: 1
            color: Theme.separator
        }

        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.fillWidth: true
            Layout.fillHeight: true

            GeneralSettingsTab { objectName: "generalSettings"; viewModel: view.viewModel.general }
            AboutSettingsTab { objectName: "aboutSettings"; viewModel: view.viewModel.about }
            DebugSettingsTab { objectName: "debugSettings"; viewModel: view.viewModel.debug }
        }
    }
}
