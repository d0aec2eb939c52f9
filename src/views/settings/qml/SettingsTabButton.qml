import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// One tab of the settings window: its symbol above its title, the chosen one on a tinted square.
TabButton {
    id: tab

    property string symbol

    width: implicitWidth
    implicitWidth: Math.max(64, label.implicitWidth + 20)
    implicitHeight: 52
    hoverEnabled: true

    Accessible.name: text
    Accessible.onPressAction: { tab.checked = true; tab.clicked() }

    contentItem: ColumnLayout {
        spacing: 2

        SymbolIcon {
            name: tab.symbol
            size: 20
            color: tab.checked ? Theme.accent : Theme.secondary
            Layout.alignment: Qt.AlignHCenter
        }
        DataText {
            id: label
            text: tab.text
            font.pixelSize: Theme.subheadline
            color: tab.checked ? Theme.accent : Theme.secondary
            Layout.alignment: Qt.AlignHCenter
        }
    }

    background: Rectangle {
        radius: 6
        color: tab.checked ? Theme.fillHover : tab.hovered ? Theme.fillFaint : "transparent"
    }
}
