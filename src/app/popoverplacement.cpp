/*
 * Pure geometry for window placement: popoverPosition sets the popover beside the tray icon or at
 * the pointer, centredPosition centres a window, and restoredPosition brings a saved place back
 * onto its screen. clamped keeps each result inside the available area.
 */
#include "app/popoverplacement.h"

#include <algorithm>

namespace {

constexpr int gap = 4;

int clamped(int value, int low, int high)
{
    // When the window is larger than the range, high falls below low and the low edge wins, which
    // keeps the top-left corner on screen; std::clamp is undefined when high is below low.
    return high < low ? low : std::clamp(value, low, high);
}

} // namespace

QPoint popoverPosition(QSize popover, const std::optional<QRect>& icon, QPoint pointer, const QRect& available)
{
    // Edges, not the last pixel inside: a rectangle's right() and bottom() lie one pixel inside it.
    const int availableRight = available.x() + available.width();
    const int availableBottom = available.y() + available.height();
    QPoint position;
    if (!icon || !icon->isValid()) {
        // Without icon geometry the popover is centred horizontally on the pointer and placed just
        // below it, or just above it when it would cross the bottom edge.
        position = QPoint(pointer.x() - popover.width() / 2, pointer.y() + gap);
        if (position.y() + popover.height() > availableBottom)
            position.setY(pointer.y() - gap - popover.height());
    } else {
        const int left = icon->x();
        const int top = icon->y();
        const int right = left + icon->width();
        const int bottom = top + icon->height();
        const QPoint centre(left + icon->width() / 2, top + icon->height() / 2);
        // An icon within one icon-width of a side edge counts as sitting on a vertical panel. For
        // example, a 24-wide icon at x=10 in an area starting at 0 is at the left edge.
        const bool atLeftEdge = left - available.x() < icon->width();
        const bool atRightEdge = availableRight - right < icon->width();
        const bool atTopOrBottom = top - available.y() < icon->height() || availableBottom - bottom < icon->height();
        if ((atLeftEdge || atRightEdge) && !atTopOrBottom) {
            position = QPoint(atLeftEdge ? right + gap : left - gap - popover.width(), centre.y() - popover.height() / 2);
        } else {
            // Otherwise the panel is horizontal: the popover drops below an icon in the upper half
            // of the area and rises above one in the lower half.
            const bool panelAtTop = centre.y() < available.y() + available.height() / 2;
            position = QPoint(centre.x() - popover.width() / 2,
                              panelAtTop ? bottom + gap : top - gap - popover.height());
        }
    }
    return {clamped(position.x(), available.x(), availableRight - popover.width()),
            clamped(position.y(), available.y(), availableBottom - popover.height())};
}

QPoint centredPosition(QSize window, const QRect& available)
{
    return {available.x() + (available.width() - window.width()) / 2,
            available.y() + (available.height() - window.height()) / 2};
}

std::optional<QPoint> restoredPosition(QSize window, const QString& screen, QPoint offset,
                                       const QList<ScreenArea>& screens)
{
    for (const ScreenArea& area : screens) {
        if (area.name != screen)
            continue;
        const QRect& available = area.available;
        const QPoint position = area.geometry.topLeft() + offset;
        return QPoint(clamped(position.x(), available.x(), available.x() + available.width() - window.width()),
                      clamped(position.y(), available.y(), available.y() + available.height() - window.height()));
    }
    return std::nullopt;
}
