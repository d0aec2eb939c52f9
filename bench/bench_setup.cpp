/*
 * Times the setup window's first frame, the hook status check and dependency look-ups, each next
 * to a reference. main must set up the shared state before any benchmark runs: the offscreen
 * software renderer, a temporary home holding a .profile and an executable tovprobe, HOME pointed
 * at that home, and the QML engine. The benchmarks reach that state through the folder and engine
 * globals. firstFrame compiles a QML scene, hosts it in a fresh window and waits for one drawn
 * frame.
 */
#include <benchmark/benchmark.h>

#include "attention/soundservice.h"
#include "control/executablefinder.h"
#include "hooks/hookinstaller.h"
#include "platform/defaults.h"
#include "platform/settings.h"
#include "platform/soundplayer.h"
#include "views/common/qmlsetup.h"
#include "views/setup/onboardingviewmodel.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

// The setup window's costs, each beside a reference measured in the same run:
// - its first frame (the wizard's seven pages built at once) against a window of one text;
// - the hook status read on entering the hook page, on the interface thread, against reading the file;
// - one dependency check that `which` answers, and one that falls through to the login shell, against
//   starting /bin/true.

namespace {

// Both stay null until main sets them, and every benchmark dereferences them, so benchmarks may
// only run after main has assigned both.
QQmlEngine* engine = nullptr;
QTemporaryDir* folder = nullptr;

class SilentSoundPlayer : public SoundPlayer
{
public:
    void play(const QString&) override {}
};

// Shows the QML in a new offscreen window and waits for its first frame; the window goes afterwards.
void firstFrame(benchmark::State& state, const QByteArray& qml, const QVariantMap& properties)
{
    for (auto _ : state) {
        // The component is built inside the loop, so each timed iteration includes compiling the
        // QML text as well as drawing it.
        QQmlComponent component(engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/Tov/BenchScene.qml")));
        auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
        if (!item) {
            // Returning here ends the benchmark, so no further iterations run after one failed
            // creation.
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        QQuickWindow window;
        window.resize(520, 480);
        // The created item has no window of its own; it becomes the window's content and is sized
        // to the same 520×480.
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(520, 480));
        QEventLoop loop;
        bool drawn = false;
        QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
            drawn = true;
            loop.quit();
        });
        // Without this 5000 ms limit, a window that never swaps a frame would block loop.exec
        // forever; with it, the iteration ends and is reported as "no frame".
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        window.show();
        loop.exec();
        if (!drawn)
            state.SkipWithError("no frame");
        // Only the item's deletion is left out of the timing; the window is destroyed at the end
        // of the loop body, still inside the timed part.
        state.PauseTiming();
        delete item;
        state.ResumeTiming();
    }
}

void BM_SetupWindowFirstFrame(benchmark::State& state)
{
    Defaults defaults(folder->filePath(QStringLiteral("defaults.json")));
    Settings settings(defaults);
    SilentSoundPlayer player;
    OnboardingViewModel model(settings, player);
    firstFrame(state, "import Tov\nOnboardingView {}\n", {{QStringLiteral("viewModel"), QVariant::fromValue(&model)}});
}
BENCHMARK(BM_SetupWindowFirstFrame)->Unit(benchmark::kMillisecond);

void BM_ReferenceWindowFirstFrame(benchmark::State& state)
{
    firstFrame(state, "import QtQuick\nRectangle { Text { text: \"Welcome to Tovarine\" } }\n", {});
}
BENCHMARK(BM_ReferenceWindowFirstFrame)->Unit(benchmark::kMillisecond);

HookInstaller installedHook()
{
    // The static initialiser runs once, on the first call, and installs the hook with 49152 into
    // the temporary home; each later call returns a copy of that one installer.
    static const HookInstaller installer = [] {
        HookInstaller hooks(folder->filePath(QStringLiteral("home")), QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"));
        hooks.install(49152);
        return hooks;
    }();
    return installer;
}

void BM_HookIsInstalled(benchmark::State& state)
{
    const HookInstaller installer = installedHook();
    for (auto _ : state)
        benchmark::DoNotOptimize(installer.isInstalled());
}
BENCHMARK(BM_HookIsInstalled)->Unit(benchmark::kMicrosecond);

void BM_ReferenceReadSettingsFile(benchmark::State& state)
{
    // Calling installedHook first ensures the install has run, so the file at settingsPath exists
    // before the loop reads it.
    const QString path = installedHook().settingsPath();
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.readAll());
    }
}
BENCHMARK(BM_ReferenceReadSettingsFile)->Unit(benchmark::kMicrosecond);

ExecutableFinder finder()
{
    // Only home and the login shell are replaced; home is the folder where main writes .profile
    // and login-bin/tovprobe.
    ExecutableFinder::Places places = ExecutableFinder::Places::current();
    places.home = folder->filePath(QStringLiteral("home"));
    places.loginShell = QStringLiteral("/bin/sh");
    return ExecutableFinder(places);
}

void BM_FindByWhich(benchmark::State& state)
{
    const ExecutableFinder search = finder();
    for (auto _ : state)
        benchmark::DoNotOptimize(search.findExecutable(QStringLiteral("sh"), {}, {}));
}
BENCHMARK(BM_FindByWhich)->Unit(benchmark::kMillisecond);

void BM_FindByLoginShell(benchmark::State& state)
{
    const ExecutableFinder search = finder();
    for (auto _ : state)
        benchmark::DoNotOptimize(search.findExecutable(QStringLiteral("tovprobe"), {}, {}));
    // This untimed call checks that the look-ups in the loop really found tovprobe; a miss marks
    // the result as an error.
    if (!search.findExecutable(QStringLiteral("tovprobe"), {}, {}))
        state.SkipWithError("the login shell did not find it");
}
BENCHMARK(BM_FindByLoginShell)->Unit(benchmark::kMillisecond);

void BM_ReferenceStartTrue(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("/bin/true"), {});
        process.waitForFinished(10000);
    }
}
BENCHMARK(BM_ReferenceStartTrue)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The directory lives until main returns, so its files outlast every benchmark.
    QTemporaryDir temporary;
    folder = &temporary;
    // A program only the login shell finds: its start-up file puts the folder on PATH.
    const QString home = temporary.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/login-bin"));
    QFile profile(home + QStringLiteral("/.profile"));
    profile.open(QIODevice::WriteOnly);
    profile.write("PATH=\"$HOME/login-bin:$PATH\"; export PATH\n");
    profile.close();
    QFile probe(home + QStringLiteral("/login-bin/tovprobe"));
    probe.open(QIODevice::WriteOnly);
    probe.write("#!/bin/sh\n");
    // Owner read and execute is enough for a shell to run the probe.
    probe.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    probe.close();
    // HOME is changed only after the files exist and before any benchmark starts, so the processes
    // started later see the prepared home.
    qputenv("HOME", home.toUtf8());

    QQmlEngine qmlEngine;
    prepareQmlEngine(qmlEngine);
    engine = &qmlEngine;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
