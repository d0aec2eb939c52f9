// Figures for start-up with no stored session and with 1,000 whose process is alive: the time from
// creating the application delegate to a listening hook server, in this process and as the whole tov
// executable, and the executable's peak resident memory once it listens; the executable's over an own
// file it cannot use (a huge defaults.json or debug.log, a damaged database); and the executable's over a
// large store of past sessions (1,000, 4,000, 20,000), each found by search.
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
#include <optional>
#include <utility>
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
            TovSession session(TovSessionRecord{.id = QStringLiteral("bench-%1").arg(i, 4, 10, QLatin1Char('0')),
                                                .terminalType = QStringLiteral("kitty"),
                                                .terminalSessionID = QString::number(i),
                                                .state = SessionState::working,
                                                .lastMessage = QStringLiteral("Running the test suite now."),
                                                .lastUpdated = updated,
                                                .startedAt = updated.addSecs(-600),
                                                .projectName = QStringLiteral("webapp"),
                                                .cwd = QStringLiteral("/home/dev/src/webapp"),
                                                .lastPrompt = QStringLiteral("Fix the failing login test in src/auth/session.ts"),
                                                .toolName = QStringLiteral("Bash"),
                                                .pid = pid,
                                                .pidStartTime = started});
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

// The executable timed: the build's, or another build's named by TOV_BENCH_EXECUTABLE (to set two side by side).
QString tovExecutable()
{
    return qEnvironmentVariable("TOV_BENCH_EXECUTABLE", QStringLiteral(TOV_BIN_DIR "/tov"));
}

// The environment of a headless tov in the home, its data in `dataHome`.
QProcessEnvironment tovEnvironment(const QTemporaryDir& home, const QString& dataHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// One start of the executable in the environment: the seconds from exec to its listener's line in `log`,
// and its peak resident memory (VmHWM, kB) then; none, the benchmark told why, when it ended first. The log
// is read only as a small regular file (one Tov sets aside is never read here).
std::optional<std::pair<double, double>> timeToListen(benchmark::State& state, const QProcessEnvironment& environment,
                                                       const QString& log)
{
    static const QRegularExpression listening(QStringLiteral("HTTPHookServer: listening on port (\\d+)"));
    QProcess tov;
    tov.setProcessEnvironment(environment);
    const auto start = std::chrono::steady_clock::now();
    tov.start(tovExecutable(), {QStringLiteral("--port"), QStringLiteral("0")});
    tov.waitForStarted();
    for (;;) {
        QFile file(log);
        if (QFileInfo(log).isFile() && QFileInfo(log).size() < (1 << 20) && file.open(QIODevice::ReadOnly)
            && listening.match(QString::fromUtf8(file.readAll())).hasMatch())
            break;
        if (tov.state() == QProcess::NotRunning) {
            state.SkipWithError("tov ended before it listened");
            return std::nullopt;
        }
        QThread::usleep(200);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double peakKb = 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(tov.processId()));
    if (status.open(QIODevice::ReadOnly)) {
        const QRegularExpressionMatch hwm =
            QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(QString::fromUtf8(status.readAll()));
        peakKb = hwm.captured(1).toDouble();
    }
    ::kill(pid_t(tov.processId()), SIGTERM);
    tov.waitForFinished(10'000);
    return std::pair(seconds, peakKb);
}

// The whole executable: from exec to the log line of its listener, then its peak memory (VmHWM).
void processStartup(benchmark::State& state)
{
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("config")));
    const DataFolder& data = dataFolder(int(state.range(0)));
    const QString log = data.dataHome() + QStringLiteral("/Tov/debug.log");
    double peakKb = 0;
    if (!QFileInfo(tovExecutable()).isExecutable()) {
        state.SkipWithError("build tov first (ninja -C build tov)");
        return;
    }
    for (auto _ : state) {
        QFile::remove(log);
        const auto figures = timeToListen(state, tovEnvironment(home, data.dataHome()), log);
        if (!figures)
            return;
        state.SetIterationTime(figures->first);
        peakKb = std::max(peakKb, figures->second);
    }
    state.counters["peak_rss_MiB"] = peakKb / 1024.0;
}
BENCHMARK(processStartup)->Arg(0)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The whole executable over an own file it cannot use, put where the file goes: the time from exec to the
// log line of its listener, and its peak memory once it listens. 0: defaults.json of 1 GiB (holes); 1:
// debug.log of 300 MiB without a line feed (holes); 2: a tov.db of garbage. Each is set aside at start.
void processStartupOverAnUnusableFile(benchmark::State& state)
{
    if (!QFileInfo(tovExecutable()).isExecutable()) {
        state.SkipWithError("build tov first (ninja -C build tov)");
        return;
    }
    double peakKb = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QDir().mkpath(home.filePath(QStringLiteral("config/Tov")));
        QDir().mkpath(home.filePath(QStringLiteral("data/Tov")));
        const QString log = home.filePath(QStringLiteral("data/Tov/debug.log"));
        switch (state.range(0)) {
        case 0: {
            QFile defaults(home.filePath(QStringLiteral("config/Tov/defaults.json")));
            defaults.open(QIODevice::WriteOnly);
            defaults.resize(Q_INT64_C(1) << 30);
            break;
        }
        case 1: {
            QFile file(log);
            file.open(QIODevice::WriteOnly);
            file.resize(Q_INT64_C(300) << 20);
            break;
        }
        default: {
            QFile database(home.filePath(QStringLiteral("data/Tov/tov.db")));
            database.open(QIODevice::WriteOnly);
            database.write(QByteArray(40 * 1024, 'g'));
            break;
        }
        }
        const auto figures = timeToListen(state, tovEnvironment(home, home.filePath(QStringLiteral("data"))), log);
        if (!figures)
            return;
        state.SetIterationTime(figures->first);
        peakKb = std::max(peakKb, figures->second);
    }
    state.counters["peak_rss_MiB"] = peakKb / 1024.0;
}
BENCHMARK(processStartupOverAnUnusableFile)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A store of `count` past sessions, as months of use leave it: every one ended, updated over the last 60 days
// (a few within the last day), with three prompts and its search row; made once per count, and copied for
// each start, since a start may prune it.
class PastSessionsStore
{
public:
    explicit PastSessionsStore(int count)
    {
        SessionStore store(m_dir.filePath(QStringLiteral("tov.db")));
        store.open();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        constexpr int batch = 500;
        for (int first = 0; first < count; first += batch) {
            std::vector<std::unique_ptr<TovSession>> sessions;
            QList<const TovSession*> saved;
            for (int i = first; i < std::min(count, first + batch); ++i) {
                const QDateTime updated = now.addSecs(-qint64(i) * 60 * 24 * 60 * 60 / count - 60);
                const QString project = QStringLiteral("project%1").arg(i % 40);
                const QStringList prompts{QStringLiteral("Fix the failing login test number %1").arg(i),
                                          QStringLiteral("Now run the whole suite"),
                                          QStringLiteral("Commit it with a short message")};
                sessions.push_back(std::make_unique<TovSession>(TovSessionRecord{
                    .id = QStringLiteral("0000%1-0000-4000-8000-000000000000").arg(i, 4, 16, QLatin1Char('0')),
                    .state = SessionState::ready,
                    .lastMessage = QStringLiteral("All 214 tests pass; committed as 3f2a9c1."),
                    .lastUpdated = updated,
                    .startedAt = updated.addSecs(-1800),
                    .endedAt = updated,
                    .isAlive = false,
                    .projectName = project,
                    .cwd = QStringLiteral("/home/dev/src/") + project,
                    .lastPrompt = prompts.last(),
                    .pid = 4'000'000 + i,
                    .pidStartTime = 1.0,
                    .gitBranch = QStringLiteral("main"),
                    .promptHistory = prompts}));
                saved.append(sessions.back().get());
            }
            store.saveAll(saved);
            for (const auto& session : sessions) {
                store.importTranscriptEntry({session->id(), *session->cwd(), *session->projectName(),
                                             session->gitBranch(), session->promptHistory().join(u'\n'),
                                             QStringLiteral("Read Edit Bash"), session->promptHistory().first(),
                                             std::nullopt, std::nullopt, QString()});
            }
        }
        store.close();
    }

    // A data folder ("Tov/tov.db" in it) holding a fresh copy of the store.
    void copyInto(const QString& dataHome) const
    {
        QDir().mkpath(dataHome + QStringLiteral("/Tov"));
        QFile::remove(dataHome + QStringLiteral("/Tov/tov.db"));
        QFile::copy(m_dir.filePath(QStringLiteral("tov.db")), dataHome + QStringLiteral("/Tov/tov.db"));
    }

private:
    QTemporaryDir m_dir;
};

// The whole executable over a large store of past sessions: the time from exec to the log line of its
// listener, and its peak memory once it listens. Each start is on a fresh copy of the store.
void processStartupOverALargeStore(benchmark::State& state)
{
    if (!QFileInfo(tovExecutable()).isExecutable()) {
        state.SkipWithError("build tov first (ninja -C build tov)");
        return;
    }
    static std::map<int, std::unique_ptr<PastSessionsStore>> stores;
    std::unique_ptr<PastSessionsStore>& store = stores[int(state.range(0))];
    if (!store)
        store = std::make_unique<PastSessionsStore>(int(state.range(0)));
    double peakKb = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QDir().mkpath(home.filePath(QStringLiteral("config")));
        const QString dataHome = home.filePath(QStringLiteral("data"));
        store->copyInto(dataHome);
        const auto figures =
            timeToListen(state, tovEnvironment(home, dataHome), dataHome + QStringLiteral("/Tov/debug.log"));
        if (!figures)
            return;
        state.SetIterationTime(figures->first);
        peakKb = std::max(peakKb, figures->second);
    }
    state.counters["peak_rss_MiB"] = peakKb / 1024.0;
}
BENCHMARK(processStartupOverALargeStore)->Arg(1000)->Arg(4000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
