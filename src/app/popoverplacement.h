#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// Where the popover opens: under (or over, or beside) the tray icon, whichever side of the screen the
// icon sits on, centred on it, and always inside the screen's available area. Without the icon's place
// (a tray that does not report it) the popover opens at the pointer.
QPoint popoverPosition(QSize popover, const std::optional<QRect>& icon, QPoint pointer, const QRect& available);

// Where a window of that size stands centred in the screen's available area (its top-left corner).
QPoint centredPosition(QSize window, const QRect& available);
