import QtQuick

// The text item of every screen. It draws its text as plain text, whatever the text looks like: Text's
// own default takes anything that looks like a tag for markup, hides words, and fetches the images that
// an <img> names. Events, transcripts, git and file names reach the screens as data, so every text is a
// DataText, Tov's own labels too; an item that really shows markup (StyledText's escaped output) says
// so with its own textFormat.
Text {
    textFormat: Text.PlainText
}
