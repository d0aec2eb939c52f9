import QtQuick
import QtQuick.Controls
import Tov

// A push button of the settings forms; its accessible press clicks it, as a pointer click does.
Button {
    id: button

    font.pixelSize: Theme.body
    Accessible.name: text
    Accessible.onPressAction: clicked()

    contentItem: DataText {
        text: button.text
        font: button.font
        color: button.palette.buttonText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
