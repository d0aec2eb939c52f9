#pragma once

#include <QIcon>
#include <QImage>

// Tov's icon in the desktop's tray. A tray's colour is its own, light or dark whatever the desktop's
// palette says, so the icon is not tinted: an orange bubble with a dark edge and a white prompt, of which
// one part or another stands out from any tray.
QIcon trayIconArtwork();

// The icon drawn at `size` by `size` pixels.
QImage trayIconImage(int size);
