// The setup window as the entry opens it; the settings window's screens are in settingsscreens.cpp.

#include "screenregistry.h"

namespace {

const ScreenRegistrar setup{{QStringLiteral("setup-welcome"), QStringLiteral("window"), QSize(520, 480), false,
                             [](ScreenContext& context) { return context.load(QStringLiteral("SetupWindow.qml")); }}};

} // namespace
