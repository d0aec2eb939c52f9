import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// One tab of the settings window: its symbol above its title, the chosen one on a tinted square. The tab
// bar is one stop of Tab, the chosen tab; Left and Right (Home and End) choose the tab beside it (the
// first, the last) and keep the keyboard on it, as the desktop's tab bars do.
TabButton {
    id: tab

    property string symbol

    width: implicitWidth
    implicitWidth: Math.max(64, label.implicitWidth + 20)
    implicitHeight: 52
    hoverEnabled: true
    focusPolicy: checked ? Qt.StrongFocus : Qt.ClickFocus

    Accessible.name: text
    Accessible.onPressAction: { tab.checked = true; tab.clicked() }

    function choose(index) {
        const bar = tab.TabBar.tabBar
        if (!bar || index < 0 || index >= bar.count)
            return
        bar.currentIndex = index
        bar.itemAt(index).forceActiveFocus(Qt.TabFocusReason)
    }
    Keys.onLeftPressed: choose(TabBar.index - 1)
    Keys.onRightPressed: choose(TabBar.index + 1)
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
            choose(event.key === Qt.Key_Home ? 0 : TabBar.tabBar.count - 1)
            event.accepted = true
        }
    }

    FocusRing {
        inset: 0
    }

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
