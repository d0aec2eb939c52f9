#pragma once

#include <QList>
#include <QString>
#include <optional>

class Defaults;

// Where the sessions are shown: the tray (the menu bar's status item), the notch panel, or both.
enum class DisplayMode { menuBar, notch, both };

// "menuBar", "notch", "both".
QString rawValue(DisplayMode mode);
std::optional<DisplayMode> displayModeFromText(QStringView text);
// Every mode, in the order the setup and settings screens offer them.
const QList<DisplayMode>& allDisplayModes();
// The stored "displayMode"; absent or any other text reads as menuBar.
DisplayMode readDisplayMode(const Defaults& defaults);

bool showsMenuBar(DisplayMode mode);
bool showsNotch(DisplayMode mode);

// Whether the status item shows. A mode without the menu bar hides it only while some display can show
// the notch's compact panel: with none (as on every Linux display), hiding it would leave no way to open
// the popover, the compact panel being what the pointer rests on to open it.
bool statusItemVisible(DisplayMode mode, bool someDisplayShowsCompactPanel);

// What one settings change asks of the surfaces, by the last mode applied: the first change of any
// setting applies the current mode; later changes apply it only when it differs from the last.
struct DisplayModeChange {
    bool startNotch = false;    // create and start a notch controller, when there is none
    bool stopNotch = false;     // stop and release the notch controller, when there is one
    bool setStatusItem = false; // set the status item's visibility
};

class DisplayModeTracker
{
public:
    DisplayModeChange settingsChanged(DisplayMode mode);
    const std::optional<DisplayMode>& lastDisplayMode() const { return m_last; }

private:
    std::optional<DisplayMode> m_last;
};
