#pragma once

// Tov as it runs on a desktop without a tray: the delegate and the application entry, whose sessions
// window opens at start-up on the X display (Xvfb will do: QT_QPA_PLATFORM=xcb DISPLAY=:N).

#include "app/tovapp.h"
#include "launchedtov.h"

#include <QGuiApplication>
#include <QQuickWindow>

struct TovWithSessionsWindow : LaunchedTov {
    TovWithSessionsWindow()
        : LaunchedTov({{QStringLiteral("hasCompletedOnboarding"), true}})
        , entry(std::make_unique<TovApp>(*delegate))
    {
        entry->start();
    }

    QQuickWindow* window() const { return entry->popoverWindow(); }

    // Why a benchmark of the window cannot run here; empty when it can.
    QString unusable() const
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return QStringLiteral("needs an X display (QT_QPA_PLATFORM=xcb DISPLAY=:N)");
        if (!window() || !window()->isVisible())
            return QStringLiteral("the sessions window did not open at start-up (is a tray host running?)");
        return {};
    }

    std::unique_ptr<TovApp> entry;
};
