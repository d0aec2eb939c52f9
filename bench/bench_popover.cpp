// The tray popover with 50 live sessions: from the tray click to the popover's first frame, the cost of
// one hook event to the list (a session moving to another section, with the popover shown), and the
// resident memory of the whole application with the popover shown. Run it on a real display (Xvfb will
// do: QT_QPA_PLATFORM=xcb DISPLAY=:N); offscreen it measures Qt's software renderer.
#include "app/appdelegate.h"
#include "app/tovapp.h"
#include "eventloop.h"
#include "launchedtov.h"
#include "platform/defaults.h"
#include "residentmemory.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/common/qmlsetup.h"
#include "windowedbenchmarks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int liveSessions = 50;

HookEvent event(int number, const QString& fields)
{
    return *HookEvent::decode(QStringLiteral(R"({"session_id":"bench-%1","cwd":"/home/dev/projects/project-%1",%2})")
                                  .arg(number)
                                  .arg(fields)
                                  .toUtf8());
}

// The application as tov builds it, with 50 live sessions in every state.
struct RunningApp : LaunchedTov {
    RunningApp()
        : LaunchedTov({{QStringLiteral("hasCompletedOnboarding"), true}})
    {
        const QStringList states = {
            QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"Refactor the module and run the tests")"),
            QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_detail":"npm test")"),
            QStringLiteral(R"("hook_event_name":"Stop","last_assistant_message":"Done: every test passes.")"),
        };
        for (int i = 0; i < liveSessions; ++i)
            delegate->sessionManager().handleEvent(event(i, states[i % states.size()]));
        entry = std::make_unique<TovApp>(*delegate);
        entry->start();
        QCoreApplication::processEvents();
    }

    // Shows the popover as a tray click does and waits for its first frame; the time it took, in ms.
    double openPopover()
    {
        QQuickWindow* window = entry->popoverWindow();
        // Without a tray host the popover opens at start-up as a window of its own.
        if (window->isVisible()) {
            window->hide();
            QCoreApplication::processEvents();
        }
        bool framed = false;
        const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&framed] { framed = true; });
        QElapsedTimer timer;
        timer.start();
        entry->togglePopover();
        waitFor(framed);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
        return elapsed;
    }

    std::unique_ptr<TovApp> entry;
};

void BM_TrayClickToFirstFrame(benchmark::State& state)
{
    RunningApp app;
    for (auto _ : state) {
        state.SetIterationTime(app.openPopover() / 1000.0);
        app.entry->popoverWindow()->hide();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_TrayClickToFirstFrame)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// One hook event that moves a session between sections, with the popover shown: the registry's work, the
// list's move, the row's new texts and the bindings of the QML that shows them, up to the next frame.
void BM_HookEventToTheList(benchmark::State& state)
{
    RunningApp app;
    app.openPopover();
    QQuickWindow* window = app.entry->popoverWindow();
    int turn = 0;
    for (auto _ : state) {
        const int number = 3 * (turn % 16);   // a working session
        const HookEvent next = event(number, ++turn % 2 ? QStringLiteral(R"("hook_event_name":"Stop")")
                                                        : QStringLiteral(R"("hook_event_name":"UserPromptSubmit")"));
        bool framed = false;
        const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&framed] { framed = true; });
        QElapsedTimer timer;
        timer.start();
        app.delegate->sessionManager().handleEvent(next);
        const double applied = double(timer.nsecsElapsed()) / 1e6;
        waitFor(framed);
        QObject::disconnect(connection);
        state.SetIterationTime(applied / 1000.0);
        state.counters["to_frame_ms"] = double(timer.nsecsElapsed()) / 1e6;
    }
}
BENCHMARK(BM_HookEventToTheList)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

void BM_ResidentMemoryWithPopoverShown(benchmark::State& state)
{
    for (auto _ : state) {
        RunningApp app;
        app.openPopover();
        state.counters["rss_MiB"] = residentMiB();
    }
}
BENCHMARK(BM_ResidentMemoryWithPopoverShown)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWindowedBenchmarks(argc, argv);
}
