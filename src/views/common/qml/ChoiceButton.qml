import QtQuick
import QtQuick.Templates as T
import Tov

// One choice of several (a display mode, a permission mode): a screen reader hears one of a group of
// radio buttons, checked while `checked`. It is marked by the chosen value alone: a press never checks or
// unchecks it by itself (its owner binds `checked`), so a second press keeps it chosen. Space presses it,
// and so do a screen reader's press and toggle; a ring in the accent colour shows it has the keyboard,
// `focusRadius` as round as its shape. It draws the rest itself: content and background.
T.RadioButton {
    id: choice

    property string symbol
    property real focusRadius: 4

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    checkable: false
    autoExclusive: false
    hoverEnabled: true
    padding: 0
    opacity: enabled ? 1 : 0.4
    indicator: null

    Accessible.name: text
    Accessible.onPressAction: choice.clicked()
    Accessible.onToggleAction: choice.clicked()

    FocusRing {
        inset: -2
        radius: choice.focusRadius + 2
    }
}
