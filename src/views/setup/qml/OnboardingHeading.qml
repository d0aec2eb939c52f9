import QtQuick
import QtQuick.Layouts
import Tov

// A page's title: semibold, centred in the page's column.
DataText {
    property int size: 20

    color: Theme.primary
    font.pixelSize: size
    font.weight: Font.DemiBold
    horizontalAlignment: Text.AlignHCenter
    Layout.alignment: Qt.AlignHCenter
}
