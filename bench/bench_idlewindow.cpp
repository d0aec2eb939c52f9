// CPU that Tov spends doing nothing: the whole application with 50 working sessions (each row's mark
// animated) and its sessions window, as on a desktop without a tray, shown, hidden, minimised and covered
// by another window. Reported as CPU seconds a minute (all of the process's threads). Run it on a real
// display with a window manager (Xvfb and openbox will do: QT_QPA_PLATFORM=xcb DISPLAY=:N); without one a
// minimised window stays mapped.
#include "eventloop.h"
#include "sessions/sessionmanager.h"
#include "sessionswindow.h"
#include "windowedbenchmarks.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int workingSessions = 50;
constexpr int measuredSeconds = 15;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

enum class WindowState { shown, hidden, minimised, covered };

// The application with 50 working sessions in its sessions window.
struct IdleApp : TovWithSessionsWindow {
    IdleApp()
    {
        keepWorking();
        // The pointer rests elsewhere, as the user's does while they work in another window.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
        settle(1000);
    }

    // Every session starts a turn again, so that none falls silent long enough to be dropped as dead.
    void keepWorking()
    {
        for (int i = 0; i < workingSessions; ++i)
            delegate->sessionManager().handleEvent(*HookEvent::decode(
                QStringLiteral(R"({"session_id":"idle-%1","cwd":"/home/dev/projects/project-%1",)"
                               R"("hook_event_name":"UserPromptSubmit","prompt":"Refactor the module and run the tests"})")
                    .arg(i)
                    .toUtf8()));
    }
};

// A plain window over the whole screen, above the sessions window.
class Cover : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent*) override {}
};

// CPU seconds a minute while the event loop runs with nothing to do.
double idleCpuPerMinute()
{
    QEventLoop loop;
    QTimer::singleShot(measuredSeconds * 1000, &loop, &QEventLoop::quit);
    const double before = cpuSeconds();
    loop.exec();
    return (cpuSeconds() - before) * 60.0 / measuredSeconds;
}

void BM_IdleCpuPerMinute(benchmark::State& state)
{
    const auto windowState = WindowState(state.range(0));
    IdleApp app;
    if (const QString unusable = app.unusable(); !unusable.isEmpty()) {
        state.SkipWithError(qPrintable(unusable));
        return;
    }
    QQuickWindow* window = app.window();
    Cover cover;
    switch (windowState) {
    case WindowState::shown:
        break;
    case WindowState::hidden:
        window->hide();
        break;
    case WindowState::minimised:
        window->showMinimized();
        break;
    case WindowState::covered:
        cover.setGeometry(QGuiApplication::primaryScreen()->geometry());
        cover.showFullScreen();
        cover.raise();
        break;
    }
    settle(1000);
    int frames = 0;
    for (auto _ : state) {
        app.keepWorking();
        settle(500);
        const auto counting = QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        state.counters["cpu_s_per_min"] = idleCpuPerMinute();
        QObject::disconnect(counting);
    }
    // What the window drew meanwhile: the marks' clock and anything else that moves.
    state.counters["frames_per_s"] = double(frames) / measuredSeconds / double(state.iterations());
    state.counters["exposed"] = window->isExposed() ? 1 : 0;
}
BENCHMARK(BM_IdleCpuPerMinute)
    ->ArgName("shown_hidden_minimised_covered")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return runWindowedBenchmarks(argc, argv);
}
