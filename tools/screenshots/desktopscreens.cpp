// The desktop as a new user meets Tov: the whole screen at the first start, once with a tray host's panel at
// the top and once on a desktop without a tray.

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

// The application entry's first start as it runs: on a desktop with a tray the setup window alone, centred;
// without one the sessions' "Tovarine" window too, with setup in front of it and its words for such a desktop.
QObject* firstStart(ScreenContext& context)
{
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
}

static const ScreenRegistrar withTray{{"desktop", "first-start", QSize(), true, firstStart, true}};
static const ScreenRegistrar withoutTray{{"desktop", "first-start-without-tray", QSize(), false, firstStart, true, true}};

} // namespace
