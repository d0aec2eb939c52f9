import QtQuick
import QtQuick.Controls
import Tov

// A push button of the settings forms; its accessible press clicks it, as a pointer click does.
Button {
    font.pixelSize: Theme.body
    Accessible.name: text
    Accessible.onPressAction: clicked()
}
