// The settings window as the entry opens it; the setup window's pages are in setupscreens.cpp.

#include "screenregistry.h"

namespace {

const ScreenRegistrar settings{{QStringLiteral("settings-general"), QStringLiteral("window"), QSize(440, 480), false,
                                [](ScreenContext& context) { return context.load(QStringLiteral("SettingsWindow.qml")); }}};

} // namespace
