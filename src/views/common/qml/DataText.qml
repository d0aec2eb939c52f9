import QtQuick
import QtQuick.Templates as T

// The text item of every screen. It draws its text as plain text, whatever the text looks like: Text's
// own default takes anything that looks like a tag for markup, hides words, and fetches the images that
// an <img> names. Events, transcripts, git and file names reach the screens as data, so every text is a
// DataText, Tov's own labels too; an item that really shows markup (StyledText's escaped output) says
// so with its own textFormat.
//
// It is also what a screen reader reads: Qt Quick exposes a bare Text to none, so each DataText is a
// static text on the accessibility bus, named by what it shows (markup left out), in the order of the
// items. An empty text is left out, and so is the label of a button or of a pressable row, which the
// button or row says. Another text that its container already says (a wordmark's letters) sets
// `Accessible.ignored: true`. A text is read, never focused: it says it takes no keyboard focus (Qt 6.4
// itself still reports every static text as focusable over AT-SPI, whatever the item says).
Text {
    id: text

    textFormat: Text.PlainText

    Accessible.role: Accessible.StaticText
    Accessible.name: textFormat === Text.PlainText || textFormat === Text.MarkdownText
        ? text.text
        : text.text.replace(/<[^>]*>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">")
              .replace(/&quot;/g, "\"").replace(/&#39;/g, "'").replace(/&nbsp;/g, " ").replace(/&amp;/g, "&")
    Accessible.ignored: text.text === "" || labelsAControl
    Accessible.focusable: false

    // Set once the text is placed: whether a button or a pressable row above it says its label.
    property bool labelsAControl: false
    Component.onCompleted: {
        for (let item = parent; item; item = item.parent) {
            if (item instanceof T.AbstractButton || item instanceof ListRow) {
                labelsAControl = true
                return
            }
        }
    }
}
