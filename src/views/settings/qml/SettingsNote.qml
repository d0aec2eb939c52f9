import QtQuick
import QtQuick.Layouts
import Tov

// A note under a row of a grouped form, in the callout size and the secondary colour.
DataText {
    property bool monospaced: false

    Layout.fillWidth: true
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    Layout.topMargin: -4
    Layout.bottomMargin: 10
    wrapMode: Text.Wrap
    font.pixelSize: Theme.callout
    font.family: monospaced ? Theme.monospaceFamily : Qt.application.font.family
    color: Theme.secondary
}
