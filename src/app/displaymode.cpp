/*
 * Converts display modes to and from their stored text, reads the stored mode, and decides which
 * surfaces a mode shows. DisplayModeTracker remembers the last mode applied, so a settings change
 * asks for work only when the mode differs.
 */
#include "app/displaymode.h"

#include "platform/defaults.h"
#include "platform/settings.h"

QString rawValue(DisplayMode mode)
{
    switch (mode) {
    case DisplayMode::menuBar:
        return QStringLiteral("menuBar");
    case DisplayMode::notch:
        return QStringLiteral("notch");
    case DisplayMode::both:
        return QStringLiteral("both");
    }
    return {};
}

std::optional<DisplayMode> displayModeFromText(QStringView text)
{
    for (DisplayMode mode : allDisplayModes()) {
        if (text == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

const QList<DisplayMode>& allDisplayModes()
{
    static const QList<DisplayMode> modes = {DisplayMode::menuBar, DisplayMode::notch, DisplayMode::both};
    return modes;
}

DisplayMode readDisplayMode(const Defaults& defaults)
{
    return displayModeFromText(Settings::displayModeOf(defaults)).value_or(DisplayMode::menuBar);
}

bool showsMenuBar(DisplayMode mode)
{
    return mode != DisplayMode::notch;
}

bool showsNotch(DisplayMode mode)
{
    return mode != DisplayMode::menuBar;
}

bool statusItemVisible(DisplayMode mode, bool someDisplayShowsCompactPanel)
{
    return showsMenuBar(mode) || !someDisplayShowsCompactPanel;
}

DisplayModeChange DisplayModeTracker::settingsChanged(DisplayMode mode)
{
    if (m_last == mode)
        return {};
    m_last = mode;
    // The first call always applies, since m_last starts empty. For example, a change from notch
    // to both gives startNotch true, stopNotch false and setStatusItem true, while a second change
    // to both returns all false.
    return {showsNotch(mode), !showsNotch(mode), true};
}
