#pragma once

// Qt 6.4 offers a combo box to screen readers with its name alone: no text or value, so a reader says
// "Task Complete combo box" and never the sound it is set to (Orca reads a combo box's value from its
// text, or from a selected child, which Qt cannot offer). Installed, every Qt Quick combo box also offers
// the text it shows (its displayText) as its text, and a reader says "Task Complete combo box Complete".
// Everything else it offers stays Qt Quick's own.
namespace AccessibleComboBox {

// Installs the accessibility factory that does it, once for the process. Main thread.
void install();

} // namespace AccessibleComboBox
