#pragma once

// Tov's application delegate as tov launches it, on a free port, with its database and settings in a
// temporary folder of its own.

#include "app/appdelegate.h"
#include "platform/defaults.h"
#include "sessions/sessionstore.h"

#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

struct LaunchedTov {
    // `settings` are stored before the launch, as a user's earlier choices would be.
    explicit LaunchedTov(const QVariantMap& settings = {})
        : defaults(folder.filePath(QStringLiteral("defaults.json")))
    {
        for (auto setting = settings.begin(); setting != settings.end(); ++setting)
            defaults.setValue(setting.key(), setting.value());
        AppDelegate::Options options;
        options.port = 0;
        options.defaults = &defaults;
        options.store = std::make_shared<SessionStore>(folder.filePath(QStringLiteral("tov.db")));
        delegate = std::make_unique<AppDelegate>(options);
        delegate->applicationDidFinishLaunching();
    }

    QTemporaryDir folder;
    Defaults defaults;
    std::unique_ptr<AppDelegate> delegate;
};
