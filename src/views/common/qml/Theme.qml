pragma Singleton
import QtQuick

// Text sizes and colours of every Tov screen, named by role. The colours follow the desktop's palette, and
// each role keeps what it is drawn on readable: text at 4.5:1 at least, large text, icons and the edges
// of controls at 3:1, in a light and in a dark palette. A role whose wished-for colour would read worse
// on some palette is moved towards the far end of the scale (black on a light window, white on a dark
// one) until it reads. Screens take every colour from here by its role, never by a value or an opacity
// of their own, so that one test can weigh each colour against what it is drawn on.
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

    // Contrast ratios: what text needs, and what large text, icons and the edges of controls need.
    readonly property real textContrast: 4.5
    readonly property real iconContrast: 3

    // Surfaces: the window, and the inside of a control (a list of choices, an entry field).
    readonly property color background: palette.window
    readonly property color controlBackground: palette.base

    // Fills laid over a surface, faint to strong. Any text role reads on the first three.
    // A card, a box, a section.
    readonly property color fillFaint: withOpacity(palette.windowText, dark ? 0.05 : 0.035)
    // What the pointer is over; the chosen tab; a code span.
    readonly property color fillHover: withOpacity(palette.windowText, dark ? 0.07 : 0.055)
    // An entry field; a control's inactive track.
    readonly property color fillStrong: withOpacity(palette.windowText, dark ? 0.09 : 0.075)
    // A button with a text label, at rest, under the pointer and pressed: only its label is drawn on it.
    readonly property color buttonFill: withOpacity(palette.windowText, dark ? 0.1 : 0.07)
    readonly property color buttonFillHover: withOpacity(palette.windowText, dark ? 0.14 : 0.11)
    readonly property color buttonFillPressed: withOpacity(palette.windowText, dark ? 0.19 : 0.16)
    // Lines that part one thing from the next, and the outlines of cards and boxes: drawn for the look,
    // not read.
    readonly property color separator: withOpacity(palette.windowText, dark ? 0.14 : 0.11)
    readonly property color border: withOpacity(palette.windowText, dark ? 0.12 : 0.09)
    // The edge of a control that nothing else shows: an entry field, a pop-up button, a switch that is
    // off, a step to come. It stands out from any surface around it as a control's boundary must.
    readonly property color controlEdge: readable(blend(palette.windowText, background, 0.3), iconContrast)
    // The track of a switch that is off: it stands out from the window and from the cards switches stand on,
    // and the knob (`textOnAccent`) stands out from it.
    readonly property color switchTrack: readable(blend(palette.windowText, background, 0.3), iconContrast,
                                                  [background, blend(fillStrong, background, 1)])

    // Foreground styles: the window text at falling strength. Each of the first three reads as text on the
    // background, the control background and the fills above; the fourth is for symbols only.
    readonly property color primary: readable(palette.windowText, textContrast)
    // The quietest grey that still reads as text.
    readonly property color tertiary: readable(blend(palette.windowText, background, 0.4), textContrast)
    readonly property color secondary: blend(primary, tertiary, 0.35)
    // The quietest grey a symbol still shows in.
    readonly property color quaternary: readable(blend(palette.windowText, background, 0.22), iconContrast)

    // The desktop's accent, as text and symbols (a link, the chosen tab).
    readonly property color accent: readable(palette.highlight, textContrast)
    // The accent as a fill (the user's own chat bubble, a chosen entry, the default button, a switch that is
    // on): it stands out from the window as a control does, and `textOnAccent` reads on it.
    readonly property color accentFill: controlFill(palette.highlight)
    readonly property color textOnAccent: labelOn(accentFill)
    // Pressed, and a box inside the fill (a code block in the user's bubble): further from the label's
    // colour, so that the label reads better still.
    readonly property color accentFillPressed: blend(awayFromLabel, accentFill, 0.15)
    readonly property color accentInnerFill: withOpacity(awayFromLabel, 0.18)
    readonly property color awayFromLabel: luminance(textOnAccent) > 0.5 ? Qt.rgba(0, 0, 0, 1) : Qt.rgba(1, 1, 1, 1)
    // A chosen entry among several (a display mode, an agent tool): the accent as a tint behind it, and
    // its outline, which shows the choice on any surface as a control's edge does.
    readonly property color accentTint: withOpacity(palette.highlight, strongTintOpacity)
    readonly property color accentEdge: readable(palette.highlight, iconContrast)
    // Selected text: the text keeps its colour over these.
    readonly property color selection: withOpacity(accent, 0.3)
    readonly property color accentSelection: withOpacity(textOnAccent, 0.3)

    // The named colours, for text and symbols of their meaning: each reads as text on the surfaces and
    // fills above, and on the tints of its own hue below.
    readonly property color orange: readable(wished.orange, textContrast)
    readonly property color red: readable(wished.red, textContrast)
    readonly property color green: readable(wished.green, textContrast)
    readonly property color blue: readable(wished.blue, textContrast)
    readonly property color purple: readable(wished.purple, textContrast)
    readonly property color pink: readable(wished.pink, textContrast)
    readonly property color cyan: readable(wished.cyan, textContrast)
    readonly property color yellow: readable(wished.yellow, textContrast)
    readonly property color gray: readable(wished.gray, textContrast)

    // Tints of a named colour behind things of its meaning (a row or card that waits for the user, a
    // warning box, a chosen entry), and their outlines. Text of any role reads on them.
    readonly property color orangeTint: withOpacity(wished.orange, tintOpacity)
    readonly property color orangeTintStrong: withOpacity(wished.orange, strongTintOpacity)
    readonly property color orangeBorder: withOpacity(orange, 0.3)
    // The edge of a control on an orange tint (a question's answer): the orange that stands out as an edge.
    readonly property color orangeEdge: readable(wished.orange, iconContrast)
    readonly property color redTint: withOpacity(wished.red, tintOpacity)
    readonly property color redTintStrong: withOpacity(wished.red, strongTintOpacity)
    readonly property color redBorder: withOpacity(red, 0.25)
    readonly property real tintOpacity: dark ? 0.08 : 0.06
    readonly property real strongTintOpacity: dark ? 0.13 : 0.09

    // The named colours as wished for, before they are made to read on this palette's surfaces.
    readonly property QtObject wished: QtObject {
        readonly property color orange: theme.dark ? "#ff9f0a" : "#b83d00"
        readonly property color red: theme.dark ? "#ff6961" : "#c01c28"
        readonly property color green: theme.dark ? "#30d158" : "#1b7a33"
        readonly property color blue: theme.dark ? "#409cff" : "#1a5fb4"
        readonly property color purple: theme.dark ? "#da8fff" : "#813d9c"
        readonly property color pink: theme.dark ? "#ff6482" : "#b8264e"
        readonly property color cyan: theme.dark ? "#64d2ff" : "#0b6a8a"
        readonly property color yellow: theme.dark ? "#ffd60a" : "#856400"
        readonly property color gray: theme.dark ? "#aeaeb2" : "#6c6c70"
    }

    // Text and symbols on a fill of a named colour (the Allow button, a question's answer, Allow once
    // pressed): white where white reads on it, else the darkest ink.
    readonly property color textOnOrange: labelOn(orange)
    readonly property color textOnGreen: labelOn(green)

    // Views drawn dark whatever the desktop's theme (the notch and its peek card): their own surface and
    // roles, which read on it alike.
    readonly property QtObject notch: QtObject {
        readonly property color background: "#000000"
        readonly property color primary: "#ffffff"
        readonly property color secondary: Qt.rgba(1, 1, 1, 0.75)
        readonly property color tertiary: Qt.rgba(1, 1, 1, 0.6)
        // The Tov icon at rest.
        readonly property color idle: Qt.rgba(1, 1, 1, 0.5)
        readonly property color orange: "#ff9f0a"
        // The Tov icon while sessions work.
        readonly property color working: "#f97316"
        readonly property color textOnOrange: "#1c1c1c"
    }

    // A colour at the given opacity (0 to 1), multiplied into its own. For roles of this file.
    function withOpacity(color, opacity) {
        return Qt.rgba(color.r, color.g, color.b, color.a * opacity)
    }

    // The colour seen where `color`, at `amount` of its strength (0 to 1), lies over the opaque `under`.
    function blend(color, under, amount) {
        const a = color.a * amount
        return Qt.rgba(color.r * a + under.r * (1 - a), color.g * a + under.g * (1 - a),
                       color.b * a + under.b * (1 - a), 1)
    }

    // Relative luminance and contrast ratio, as the Web Content Accessibility Guidelines define them.
    function luminance(color) {
        const channel = v => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        return 0.2126 * channel(color.r) + 0.7152 * channel(color.g) + 0.0722 * channel(color.b)
    }
    function contrast(first, second) {
        const a = luminance(first)
        const b = luminance(second)
        return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
    }

    // The surfaces any text role is drawn on, opaque: the background and the control background, bare,
    // under one layer and under two (a tint over a card, a chip on a tint), each layer the strongest fill
    // or the strongest tint of its colour. Any lighter layer lies between these in luminance.
    readonly property var textSurfaces: {
        const layers = [fillStrong, orangeTintStrong, redTintStrong, accentTint]
        const surfaces = []
        for (const base of [background, controlBackground]) {
            surfaces.push(base)
            for (const under of layers) {
                const once = blend(under, base, 1)
                surfaces.push(once)
                for (const over of layers)
                    surfaces.push(blend(over, once, 1))
            }
        }
        return surfaces
    }

    // `color` when it reads at `ratio` on every text surface (or on the `surfaces` given); else the least
    // blend of it with the far end of the scale that does.
    function readable(color, ratio, surfaces = textSurfaces) {
        const far = dark ? Qt.rgba(1, 1, 1, 1) : Qt.rgba(0, 0, 0, 1)
        const opaque = Qt.rgba(color.r, color.g, color.b, 1)
        for (let step = 0; step <= 100; ++step) {
            const candidate = blend(far, opaque, step / 100)
            if (surfaces.every(surface => contrast(candidate, surface) >= ratio))
                return candidate
        }
        return far
    }

    // `color` as the fill of a control: the least blend of it with black or white that stands out from the
    // background as a control's edge must and carries a label that reads as text: a white one where any
    // blend allows, else a dark one.
    function controlFill(color) {
        const opaque = Qt.rgba(color.r, color.g, color.b, 1)
        const white = Qt.rgba(1, 1, 1, 1)
        for (const whiteLabel of [true, false]) {
            for (let step = 0; step <= 100; ++step) {
                for (const end of [Qt.rgba(0, 0, 0, 1), white]) {
                    const candidate = blend(end, opaque, step / 100)
                    if ((!whiteLabel || contrast(white, candidate) >= textContrast)
                            && contrast(candidate, background) >= iconContrast
                            && contrast(labelOn(candidate), candidate) >= textContrast)
                        return candidate
                }
            }
        }
        return dark ? white : Qt.rgba(0, 0, 0, 1)
    }

    // The label on a fill: white where white reads on it as text, else a near-black.
    function labelOn(fill) {
        const white = Qt.rgba(1, 1, 1, 1)
        if (contrast(white, fill) >= textContrast)
            return white
        return Qt.rgba(0.11, 0.11, 0.11, 1)
    }
}
