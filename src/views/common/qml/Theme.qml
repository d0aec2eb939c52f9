pragma Singleton
import QtQuick

// Text sizes and colours of every Tov screen, named by role. Colours follow the desktop's palette, so a
// light and a dark theme both read well; the named colours have one value for each.
QtObject {
    id: theme

    // Text styles: pixel sizes of the system font.
    readonly property int title2: 17
    readonly property int body: 13
    readonly property int callout: 12
    readonly property int subheadline: 11
    readonly property int caption: 10
    // The small capitals heading each section of a list.
    readonly property int sectionHeader: 9
    // The system's fixed-pitch font, for tool names, commands and paths.
    readonly property string monospaceFamily: "monospace"

    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property bool dark: palette.window.hslLightness < 0.5

    // Foreground styles: the window text at falling strength.
    readonly property color primary: palette.windowText
    readonly property color secondary: withOpacity(primary, dark ? 0.62 : 0.6)
    readonly property color tertiary: withOpacity(primary, dark ? 0.42 : 0.4)
    readonly property color quaternary: withOpacity(primary, dark ? 0.24 : 0.22)
    readonly property color accent: palette.highlight
    readonly property color background: palette.window
    // The fill of a control's own area (a list of choices, an entry field), set off from the window.
    readonly property color controlBackground: palette.base

    readonly property color orange: dark ? darkScheme.orange : "#ff9500"
    readonly property color red: dark ? "#ff453a" : "#ff3b30"
    readonly property color green: dark ? "#30d158" : "#34c759"
    readonly property color blue: dark ? "#0a84ff" : "#007aff"
    readonly property color purple: dark ? "#bf5af2" : "#af52de"
    readonly property color pink: dark ? "#ff375f" : "#ff2d55"
    readonly property color cyan: dark ? "#64d2ff" : "#32ade6"
    readonly property color yellow: dark ? "#ffd60a" : "#ffcc00"
    readonly property color gray: dark ? "#98989d" : "#8e8e93"
    readonly property color white: "#ffffff"

    // The named colours of the dark scheme, for views drawn dark whatever the desktop's theme (the notch).
    readonly property QtObject darkScheme: QtObject {
        readonly property color orange: "#ff9f0a"
    }

    // A colour at the given opacity (0 to 1), multiplied into its own.
    function withOpacity(color, opacity) {
        return Qt.rgba(color.r, color.g, color.b, color.a * opacity)
    }
}
