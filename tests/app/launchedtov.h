#pragma once

// Tov as the application starts it, inside the test's process: the delegate on a port of its own (any free
// one), its store and settings in a temporary folder, its sounds recorded rather than played, and the
// entry that makes its windows, started. Set up or not, as the first start finds it.

#include "app/appdelegate.h"
#include "app/tovapp.h"
#include "attention/recordingsoundplayer.h"
#include "platform/defaults.h"
#include "sessions/sessionstore.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

struct LaunchedTov {
    // `before` may put files in the folder before Tov starts on it (its database is "tov.db" there).
    explicit LaunchedTov(bool setUp, const std::function<void(const QTemporaryDir&)>& before = {})
    {
        if (before)
            before(dir);
        if (setUp)
            defaults.setValue(QStringLiteral("hasCompletedOnboarding"), true);
        AppDelegate::Options options;
        options.port = 0;
        options.defaults = &defaults;
        options.soundPlayer = &player;
        options.store = std::make_shared<SessionStore>(dir.filePath(QStringLiteral("tov.db")));
        delegate = std::make_unique<AppDelegate>(options);
        delegate->applicationDidFinishLaunching();
        entry = std::make_unique<TovApp>(*delegate);
        entry->start();
    }

    // The entry's windows go before the services they show.
    ~LaunchedTov()
    {
        entry.reset();
        delegate.reset();
    }

    QTemporaryDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    RecordingSoundPlayer player;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<TovApp> entry;
};
