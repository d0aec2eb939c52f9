import QtQuick as Q
import QtQuick.Templates as T

// The text item of every Tov screen: Qt Quick's Text, readable by a screen reader. Every file that imports
// Tov after QtQuick gets this one under the name `Text`, so each text a sighted user reads is a static text
// on the accessibility bus too, named by what it shows, in the order of the items: Qt Quick exposes a bare
// Text to no screen reader. An empty text is left out; styled text is read without its markup; the label
// of a button is left to the button, which says it. Another text that its container already says (a
// wordmark's letters) sets `Accessible.ignored: true`.
Q.Text {
    id: text

    Q.Accessible.role: Q.Accessible.StaticText
    Q.Accessible.name: textFormat === Q.Text.PlainText || textFormat === Q.Text.MarkdownText
        ? text.text
        : text.text.replace(/<[^>]*>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">")
              .replace(/&quot;/g, "\"").replace(/&#39;/g, "'").replace(/&nbsp;/g, " ").replace(/&amp;/g, "&")
    Q.Accessible.ignored: text.text === "" || labelsAControl

    // Set once the text is placed: whether a button above it says its label.
    property bool labelsAControl: false
    Q.Component.onCompleted: {
        for (let item = parent; item; item = item.parent) {
            if (item instanceof T.AbstractButton) {
                labelsAControl = true
                return
            }
        }
    }
}
