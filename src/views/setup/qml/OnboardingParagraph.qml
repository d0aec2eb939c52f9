import QtQuick
import QtQuick.Layouts
import Tov

// A page's explanation: body text in the secondary colour, its lines centred with 2 more points between
// them, 40 points in from each side.
DataText {
    color: Theme.secondary
    font.pixelSize: Theme.body
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.WordWrap
    lineHeightMode: Text.FixedHeight
    lineHeight: Math.ceil(metrics.lineSpacing) + 2
    leftPadding: 40
    rightPadding: 40
    Layout.fillWidth: true

    FontMetrics {
        id: metrics
        font.pixelSize: Theme.body
    }
}
