// The notch's peek card: from a hook event that makes a session need permission to the first frame of the
// peek window, with the display mode on the notch and 20 live sessions; beside it, as the reference of the
// same run, a bare window of the same kind and size showing one rectangle, from show() to its first frame.
// Run it on a real display (Xvfb will do: QT_QPA_PLATFORM=xcb DISPLAY=:N); offscreen it measures Qt's
// software renderer.

#include "app/appdelegate.h"
#include "app/tovapp.h"
#include "attention/notchcontroller.h"
#include "eventloop.h"
#include "launchedtov.h"
#include "platform/defaults.h"
#include "platform/notchpanelkit_linux.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/common/qmlsetup.h"
#include "views/notch/notchpeekcardviewmodel.h"
#include "windowedbenchmarks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr int liveSessions = 20;

HookEvent event(const QString& id, const QString& fields)
{
    return *HookEvent::decode(
        QStringLiteral(R"({"session_id":"%1","cwd":"/home/dev/projects/%1",%2})").arg(id, fields).toUtf8());
}

QQuickWindow* shownPeekWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->title() == QLatin1String("Tovarine Peek") && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

// The application as tov builds it, on the notch, with sessions working.
struct RunningApp : LaunchedTov {
    RunningApp()
        : LaunchedTov({{QStringLiteral("hasCompletedOnboarding"), true},
                       {QStringLiteral("displayMode"), QStringLiteral("notch")},
                       {QStringLiteral("notifications_enabled"), false},
                       {QStringLiteral("sounds_enabled"), false}})
    {
        for (int i = 0; i < liveSessions; ++i)
            delegate->onEvent(event(QStringLiteral("working-%1").arg(i),
                                    QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"Run the tests")")));
        entry = std::make_unique<TovApp>(*delegate);
        entry->start();
        settle(300);
    }

    // A session asks for permission; the time until the peek window's first frame, in ms. The card is
    // tapped away afterwards (not timed), so every turn starts from the compact notch.
    double raisePeek(int turn)
    {
        const QString id = QStringLiteral("asking-%1").arg(turn);
        bool framed = false;
        QMetaObject::Connection connection;
        QElapsedTimer timer;
        timer.start();
        delegate->onEvent(event(id, QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash")")));
        QQuickWindow* peek = shownPeekWindow();
        if (peek)
            connection = QObject::connect(peek, &QQuickWindow::frameSwapped, [&framed] { framed = true; });
        waitFor(framed);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);

        if (peek) {
            if (auto* card = peek->contentItem()->findChild<NotchPeekCardViewModel*>())
                card->tap();
        }
        delegate->onEvent(event(id, QStringLiteral(R"("hook_event_name":"SessionEnd")")));
        settle(250);  // the card's fade-out
        return elapsed;
    }

    std::unique_ptr<TovApp> entry;
};

void BM_HookEventToPeekFirstFrame(benchmark::State& state)
{
    RunningApp app;
    int turn = 0;
    std::vector<double> times;
    for (auto _ : state) {
        times.push_back(app.raisePeek(++turn));
        state.SetIterationTime(times.back() / 1000.0);
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_HookEventToPeekFirstFrame)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// The reference: a window of the peek's kind and size with one rectangle, from show() to its first frame.
void BM_BareWindowFirstFrame(benchmark::State& state)
{
    QQmlEngine engine;
    prepareQmlEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { color: \"black\"; radius: 14; width: 300; height: 52 }", QUrl());
    std::vector<double> times;
    for (auto _ : state) {
        bool framed = false;
        QElapsedTimer timer;
        timer.start();
        QQuickWindow window;
        LinuxNotchPanelKit::setUpWindow(window, false);
        window.setGeometry(490, 4, 300, 52);
        LinuxNotchPanelKit::adopt(window, qobject_cast<QQuickItem*>(component.create()));
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&framed] { framed = true; });
        window.show();
        waitFor(framed);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.SetIterationTime(times.back() / 1000.0);
        window.close();
        settle(20);
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWindowedBenchmarks(argc, argv);
}
