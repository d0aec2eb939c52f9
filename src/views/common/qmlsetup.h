#pragma once

class QQmlEngine;

// Makes an engine ready for Tov's QML, loaded as "qrc:/Tov/<File>.qml": registers the module's C++ types,
// serves the symbol images SymbolIcon draws, sets Adwaita as the icon theme to fall back on, and has combo
// boxes tell screen readers the text they show (AccessibleComboBox). Every entry point that builds Tov's
// QML (the application, tests, the screenshot tool) calls it on its engine before loading anything.
void prepareQmlEngine(QQmlEngine& engine);

// Chooses how Tov's windows are drawn, before the first window exists: Qt Quick's software renderer, unless
// the user chose a backend (QT_QUICK_BACKEND). The windows are small and flat; an OpenGL context costs a
// tray application tens of megabytes and a slower first frame (measured with 50 sessions: 65 against 155
// MiB resident, 3 against 13 ms to the popover's first frame).
void chooseQuickRenderer();
