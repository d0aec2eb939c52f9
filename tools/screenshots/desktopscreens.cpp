// The desktop as a new user meets Tov: the whole screen at the first start, with the tray host's panel at
// the top and the setup window that the application entry opens centred on the screen.

#include "screenregistry.h"

#include "app/appdelegate.h"
#include "app/tovapp.h"
#include "platform/defaults.h"
#include "platform/soundplayer.h"
#include "sessions/sessionstore.h"

#include <QQuickWindow>

namespace {

// Pictures are silent.
class SilentSoundPlayer : public SoundPlayer
{
public:
    void play(const QString&) override {}
};

static const ScreenRegistrar firstStart{{"desktop", "first-start", QSize(), true, [](ScreenContext& context) -> QObject* {
    const QString folder = context.temporaryPath();
    AppDelegate::Options options;
    options.port = 0;
    options.defaults = context.keep(std::make_unique<Defaults>(folder + QStringLiteral("/defaults.json")));
    options.soundPlayer = context.keep(std::make_unique<SilentSoundPlayer>());
    options.store = std::make_shared<SessionStore>(folder + QStringLiteral("/tov.db"));
    auto* delegate = context.keep(std::make_unique<AppDelegate>(options));
    delegate->applicationDidFinishLaunching();
    auto* entry = context.keep(std::make_unique<TovApp>(*delegate));
    entry->start();
    return entry->setupWindow();
}, true}};

} // namespace
