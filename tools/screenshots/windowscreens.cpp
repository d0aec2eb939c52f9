// The application's two windows besides the popover, as the entry opens them.

#include "screenregistry.h"

namespace {

const ScreenRegistrar setup{{QStringLiteral("setup-welcome"), QStringLiteral("window"), QSize(520, 480), false,
                             [](ScreenContext& context) { return context.load(QStringLiteral("SetupWindow.qml")); }}};

const ScreenRegistrar settings{{QStringLiteral("settings-general"), QStringLiteral("window"), QSize(440, 480), false,
                                [](ScreenContext& context) { return context.load(QStringLiteral("SettingsWindow.qml")); }}};

} // namespace
