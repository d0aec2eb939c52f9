#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

// Where the popover opens: under (or over, or beside) the tray icon, whichever side of the screen the
// icon sits on, centred on it, and always inside the screen's available area. Without the icon's place
// (a tray that does not report it) the popover opens at the pointer.
QPoint popoverPosition(QSize popover, const std::optional<QRect>& icon, QPoint pointer, const QRect& available);

// Where a window of that size stands centred in the screen's available area (its top-left corner).
QPoint centredPosition(QSize window, const QRect& available);

// One screen as a window's placement sees it.
struct ScreenArea {
    QString name;
    QRect geometry;
    QRect available;  // without the desktop's panels
};

// Where a window left `offset` from the top left corner of the screen named `screen` opens again: at the
// same place of that screen, moved inside its available area as far as the window fits; none when no
// screen has that name any more (the window then opens centred).
std::optional<QPoint> restoredPosition(QSize window, const QString& screen, QPoint offset,
                                       const QList<ScreenArea>& screens);
