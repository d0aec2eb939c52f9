import QtQuick
import QtQuick.Window
import Tov

// The orange sparkle of a working session, turning clockwise once every three seconds at an even speed,
// for as long as it is seen. It turns by the clock all marks share, and stands still while it is hidden,
// while `running` is cleared (its row scrolled out of sight) and while its window is hidden or minimised.
SymbolIcon {
    id: sparkle

    property bool running: true

    name: "sparkle"
    size: 9
    color: Theme.orange
    rotation: hand.time % 3000 * 0.12

    ClockHand {
        id: hand
        running: sparkle.running && sparkle.visible && sparkle.Window.visibility !== Window.Hidden
                 && sparkle.Window.visibility !== Window.Minimized
    }
}
