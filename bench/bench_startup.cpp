// Figures for start-up with no stored session and with 1,000 whose process is alive: the time from
// creating the application delegate to a listening hook server, in this process and as the whole tov
// executable, and the executable's peak resident memory once it listens.
#include "app/appdelegate.h"
#include "hooks/httphookserver.h"
#include "platform/processchecker.h"
#include "platform/defaults.h"
#include "platform/soundplayer.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <csignal>
#include <unistd.h>

namespace {

// Keeps nothing and plays nothing: start-up figures leave the audio server out.
class SilentSoundPlayer : public SoundPlayer
{
public:
    void play(const QString&) override {}
};

// A data folder whose "tov.db" holds `count` sessions of the last hour, each owned by this very process,
// so that every one of them is verified and loaded.
struct DataFolder {
    QTemporaryDir dir;

    explicit DataFolder(int count)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("data/Tov")));
        SessionStore store(dir.filePath(QStringLiteral("data/Tov/tov.db")));
        store.open();
        const qint64 pid = ::getpid();
        const std::optional<double> started = LiveProcessChecker::shared()->processStartTime(pid);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < count; ++i) {
            const QDateTime updated = now.addSecs(-i * 3);
            TovSession session(QStringLiteral("bench-%1").arg(i, 4, 10, QLatin1Char('0')), AgentTool::claudeCode,
                               QStringLiteral("kitty"), QString::number(i), SessionState::working,
                               QStringLiteral("webapp"), QStringLiteral("/home/dev/src/webapp"),
                               QStringLiteral("Fix the failing login test in src/auth/session.ts"),
                               QStringLiteral("Bash"), pid, started, QStringLiteral("Running the test suite now."),
                               updated, updated.addSecs(-600), true);
            store.save(session);
        }
        store.close();
    }

    QString dataHome() const { return dir.filePath(QStringLiteral("data")); }
};

DataFolder& dataFolder(int count)
{
    static std::map<int, std::unique_ptr<DataFolder>> folders;
    std::unique_ptr<DataFolder>& folder = folders[count];
    if (!folder)
        folder = std::make_unique<DataFolder>(count);
    return *folder;
}

void delegateStartup(benchmark::State& state)
{
    qputenv("XDG_DATA_HOME", dataFolder(int(state.range(0))).dataHome().toUtf8());
    QTemporaryDir config;
    Defaults defaults(config.filePath(QStringLiteral("defaults.json")));
    SilentSoundPlayer player;
    for (auto _ : state) {
        AppDelegate::Options options;
        options.port = 0;
        options.defaults = &defaults;
        options.soundPlayer = &player;
        AppDelegate delegate(options);
        delegate.applicationDidFinishLaunching();
        while (delegate.httpServer().listeningPort() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.PauseTiming();
        benchmark::DoNotOptimize(delegate.sessionManager().sessions().size());
        delegate.applicationWillTerminate();
        state.ResumeTiming();
    }
}
BENCHMARK(delegateStartup)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

// The whole executable: from exec to the log line of its listener, then its peak memory (VmHWM).
void processStartup(benchmark::State& state)
{
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("config")));
    const DataFolder& data = dataFolder(int(state.range(0)));
    const QString log = data.dataHome() + QStringLiteral("/Tov/debug.log");
    const QRegularExpression listening(QStringLiteral("HTTPHookServer: listening on port (\\d+)"));
    double peakKb = 0;
    if (!QFileInfo(QStringLiteral(TOV_BIN_DIR "/tov")).isExecutable()) {
        state.SkipWithError("build tov first (ninja -C build tov)");
        return;
    }
    for (auto _ : state) {
        QFile::remove(log);
        QProcess tov;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.dataHome());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        tov.setProcessEnvironment(environment);
        const auto start = std::chrono::steady_clock::now();
        tov.start(QStringLiteral(TOV_BIN_DIR "/tov"), {QStringLiteral("--port"), QStringLiteral("0")});
        tov.waitForStarted();
        for (;;) {
            QFile file(log);
            if (file.open(QIODevice::ReadOnly) && listening.match(QString::fromUtf8(file.readAll())).hasMatch())
                break;
            if (tov.state() == QProcess::NotRunning) {
                state.SkipWithError("tov ended before it listened");
                return;
            }
            QThread::usleep(200);
        }
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed.count());

        QFile status(QStringLiteral("/proc/%1/status").arg(tov.processId()));
        if (status.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch hwm =
                QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(QString::fromUtf8(status.readAll()));
            peakKb = std::max(peakKb, hwm.captured(1).toDouble());
        }
        ::kill(pid_t(tov.processId()), SIGTERM);
        tov.waitForFinished(10'000);
    }
    state.counters["peak_rss_MiB"] = peakKb / 1024.0;
}
BENCHMARK(processStartup)->Arg(0)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
