import QtQuick
import Tov

// The orange sparkle of a working session, turning clockwise once every three seconds at an even speed,
// for as long as it lives.
SymbolIcon {
    name: "sparkle"
    size: 9
    color: Theme.orange

    NumberAnimation on rotation {
        from: 0
        to: 360
        duration: 3000
        loops: Animation.Infinite
        easing.type: Easing.Linear
    }
}
