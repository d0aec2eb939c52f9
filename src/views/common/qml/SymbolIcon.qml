import QtQuick
import Tov

// One symbol of the screens, named as the system symbol set names it ("checkmark.circle.fill"), drawn
// with the matching icon of the desktop's icon theme in one colour.
Image {
    id: icon

    property string name
    property int size: Theme.body
    property color color: Theme.primary

    width: size
    height: size
    sourceSize: Qt.size(size, size)
    fillMode: Image.PreserveAspectFit
    source: name === "" ? "" : SymbolIcons.source(name, color)
    Accessible.ignored: true
}
