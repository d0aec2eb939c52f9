#pragma once

class QQmlEngine;

// Makes an engine ready for Tov's QML, loaded as "qrc:/Tov/<File>.qml": registers the module's C++ types,
// serves the symbol images SymbolIcon draws, and sets Adwaita as the icon theme to fall back on. Every
// entry point that builds Tov's QML (the application, tests, the screenshot tool) calls it on its engine
// before loading anything.
void prepareQmlEngine(QQmlEngine& engine);
