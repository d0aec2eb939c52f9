import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// One dependency: its symbol and title, then a spinner while it is checked, a green check and the path
// found, or an orange cross with "Not found", and then the install hint and "Re-check" beneath.
ColumnLayout {
    id: dependency

    // name, symbol, title and hint.
    property var row: ({})
    // "unchecked", "checking", "notFound" or "found".
    property string status: "unchecked"
    property string path

    signal recheck()

    spacing: 6

    RowLayout {
        spacing: 10
        Layout.fillWidth: true

        Item {
            implicitWidth: 20
            implicitHeight: 14
            SymbolIcon {
                anchors.centerIn: parent
                name: dependency.row.symbol ?? ""
                size: 14
                color: Theme.orange
            }
        }
        DataText {
            text: dependency.row.title ?? ""
            color: Theme.primary
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
        }
        BusyIndicator {
            objectName: "dependencySpinner"
            visible: dependency.status === "checking"
            running: visible
            Accessible.name: qsTr("Checking")
            implicitWidth: 16
            implicitHeight: 16
            padding: 0
            palette.text: Theme.secondary
        }
        SymbolIcon {
            visible: dependency.status === "notFound"
            name: "xmark.circle"
            size: 13
            color: Theme.orange
        }
        DataText {
            visible: dependency.status === "notFound"
            text: "Not found"
            color: Theme.orange
            font.pixelSize: 12
        }
        SymbolIcon {
            visible: dependency.status === "found"
            name: "checkmark.circle.fill"
            size: 13
            color: Theme.green
        }
        DataText {
            objectName: "dependencyPath"
            visible: dependency.status === "found"
            text: dependency.path
            color: Theme.tertiary
            font.pixelSize: 11
            elide: Text.ElideMiddle
            maximumLineCount: 1
            horizontalAlignment: Text.AlignRight
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: 40
        }
    }

    RowLayout {
        visible: dependency.status === "notFound"
        spacing: 6
        Layout.fillWidth: true
        Layout.leftMargin: 30

        TextEdit {
            objectName: "dependencyHint"
            text: dependency.row.hint ?? ""
            readOnly: true
            selectByMouse: true
            color: Theme.tertiary
            selectionColor: Theme.selection
            selectedTextColor: color
            font.pixelSize: 11
            font.family: Theme.monospaceFamily
        }
        OnboardingButton {
            objectName: "dependencyRecheckButton"
            text: "Re-check"
            size: "mini"
            onClicked: dependency.recheck()
        }
        Item { Layout.fillWidth: true }
    }
}
