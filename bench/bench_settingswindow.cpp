#include <benchmark/benchmark.h>

#include "attention/notificationservice.h"
#include "attention/soundservice.h"
#include "control/telegramservice.h"
#include "platform/defaults.h"
#include "platform/filepicker_dialog.h"
#include "platform/notifications.h"
#include "platform/settings.h"
#include "platform/soundplayer.h"
#include "platform/updater.h"
#include "views/common/qmlsetup.h"
#include "views/settings/settingsviewmodel.h"

#include <QApplication>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>

// Opening the settings window: its view model over real settings, autostart and hook folders, the window
// created from QML and shown until its first frame is drawn (offscreen, software renderer). The reference
// opens a window of as many plain controls the same way, in the same run.

namespace {

// Answers the authorisation questions at once, as a desktop's notification service that shows buttons.
class StandInNotificationCenter : public NotificationCenter
{
public:
    void requestAuthorization(AuthorizationHandler handler) override { handler(true, std::nullopt); }
    void authorizationStatus(std::function<void(AuthorizationStatus)> handler) override
    {
        handler(AuthorizationStatus::authorized);
    }
    void setNotificationCategories(const QList<NotificationCategory>&) override {}
    void add(const NotificationRequest&, DeliveryHandler completion) override { completion(std::nullopt); }
};

class SilentSoundPlayer : public SoundPlayer
{
public:
    void play(const QString&) override {}
};

// Creates the component's window and waits for its first frame; the window is destroyed afterwards.
bool showUntilFirstFrame(QQmlComponent& component, const QVariantMap& properties)
{
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window)
        return false;
    QEventLoop loop;
    bool drawn = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
        drawn = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    window->show();
    if (!drawn)
        loop.exec();
    return drawn;
}

} // namespace

static void BM_SettingsWindowToFirstFrame(benchmark::State& state)
{
    QTemporaryDir folder;
    Defaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    Settings settings(defaults);
    StandInNotificationCenter center;
    NotificationService notifications(center, defaults);
    SilentSoundPlayer player;
    SoundService sounds(defaults, player);
    TelegramService telegram(QUrl(QStringLiteral("http://127.0.0.1:9")));
    Updater updater;
    DialogFilePicker picker;
    QQmlEngine engine;
    prepareQmlEngine(engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tov/SettingsWindow.qml")));
    for (auto _ : state) {
        SettingsOptions options;
        options.general.autostart = Autostart(folder.filePath(QStringLiteral("config")), QStringLiteral("/usr/bin/tov"));
        options.general.hookInstaller = HookInstaller(folder.filePath(QStringLiteral("home")),
                                                      QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"));
        SettingsViewModel model(settings, telegram, notifications, sounds, &updater, picker, options);
        if (!showUntilFirstFrame(component, {{"viewModel", QVariant::fromValue(&model)}}))
            state.SkipWithError("the settings window did not load");
    }
}
BENCHMARK(BM_SettingsWindowToFirstFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same kinds and numbers of controls as the General tab, laid out in one column, without Tov.
static const QByteArray referenceWindow = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
Window {
    width: 440; height: 480
    ColumnLayout {
        anchors.fill: parent
        TabBar { TabButton { text: "General" } TabButton { text: "About" } TabButton { text: "Debug" } }
        Repeater { model: 6; RowLayout { Text { text: "Switch " + index; Layout.fillWidth: true } Switch {} } }
        Repeater { model: 2; RowLayout { Text { text: "Button " + index; Layout.fillWidth: true } Button { text: "Install" } } }
        Repeater { model: 3; RowLayout { Text { text: "Sound " + index; Layout.fillWidth: true }
                                         ComboBox { model: 40; Layout.preferredWidth: 120 } Button { text: ">" } } }
    }
}
)";

static void BM_ReferenceControlsWindowToFirstFrame(benchmark::State& state)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(referenceWindow, QUrl());
    for (auto _ : state) {
        if (!showUntilFirstFrame(component, {}))
            state.SkipWithError("the reference window did not load");
    }
}
BENCHMARK(BM_ReferenceControlsWindowToFirstFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
