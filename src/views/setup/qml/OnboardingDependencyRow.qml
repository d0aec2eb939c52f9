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
        // A title column of one width, so that the rows' marks and paths line up.
        DataText {
            text: dependency.row.title ?? ""
            color: Theme.primary
            font.pixelSize: 13
            font.weight: Font.Medium
            elide: Text.ElideRight
            Layout.preferredWidth: 130
        }
        Item {
            implicitWidth: 16
            implicitHeight: 16

            BusyIndicator {
                objectName: "dependencySpinner"
                visible: dependency.status === "checking"
                running: visible
                Accessible.name: qsTr("Checking")
                anchors.fill: parent
                padding: 0
                palette.text: Theme.secondary
            }
            SymbolIcon {
                objectName: "dependencyMark"
                visible: dependency.status === "notFound" || dependency.status === "found"
                anchors.centerIn: parent
                name: dependency.status === "found" ? "checkmark.circle.fill" : "xmark.circle"
                size: 13
                color: dependency.status === "found" ? Theme.green : Theme.orange
            }
        }
        DataText {
            visible: dependency.status === "notFound"
            text: "Not found"
            color: Theme.orange
            font.pixelSize: 12
            Layout.fillWidth: true
        }
        DataText {
            objectName: "dependencyPath"
            visible: dependency.status === "found"
            text: dependency.path
            color: Theme.tertiary
            font.pixelSize: 11
            elide: Text.ElideMiddle
            maximumLineCount: 1
            Layout.fillWidth: true
            Layout.minimumWidth: 40
        }
        Item {
            visible: dependency.status === "unchecked" || dependency.status === "checking"
            Layout.fillWidth: true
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
            Accessible.name: "Re-check " + (dependency.row.title ?? "")
            size: "mini"
            onClicked: dependency.recheck()
        }
        Item { Layout.fillWidth: true }
    }
}
