#pragma once

// Qt 6.4 answers a screen reader's question for the attributes of a Qt Quick text area's text with an
// empty run ((0, 0)) at every offset; Orca 43 builds each line it says from those runs, so in a text area
// (the chat page's whole request, the message field) it said nothing when asked for a line or a word and
// read a character at a time. Installed, every Qt Quick text edit answers with one run over its whole text
// (its text has one look to a reader: no attribute of it is offered); everything else it offers stays Qt
// Quick's own.
namespace AccessibleText {

// Installs the accessibility factory that does it, once for the process. Main thread.
void install();

} // namespace AccessibleText
