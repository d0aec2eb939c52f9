#pragma once

#include <QString>
#include <QStringView>

// Text laid out to wrap only where a reader expects a line to end: at its spaces and its own line breaks.
// Qt's line breaking also ends a line after a hyphen or a slash, inside an option ("--force-" / "with-
// lease") or an address; a word joiner (U+2060, drawn as nothing) at each such place keeps the word
// whole, so the line ends at the space before it. A word longer than the line still breaks where it must.
// For what is drawn only: what is read aloud or copied keeps the text as it was.
QString keepingWordsWhole(QStringView text);
