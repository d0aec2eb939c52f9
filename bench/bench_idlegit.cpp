// CPU spent on git while nothing happens: 50 live sessions over 5 real repositories (each with a few
// thousand files touched since their index was written, as after a build or a checkout), one simulated
// minute of liveness passes (six, 10 s apart). The reference, measured in the same run: every session's
// folder read on every pass, as each pass once did.
#include "core/hookevent.h"
#include "platform/processchecker.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int repositories = 5;
constexpr int sessionsPerRepository = 10;

double cpuSeconds()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

bool git(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Bench"),
                                                               QStringLiteral("-c"), QStringLiteral("user.email=b@b")}
                                                       + arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

struct Workspace {
    Workspace()
    {
        for (int r = 0; r < repositories; ++r) {
            const QString folder = root.filePath(QStringLiteral("repo%1").arg(r));
            QDir().mkpath(folder);
            for (int f = 0; f < 3000; ++f) {
                QFile file(folder + QStringLiteral("/file%1.txt").arg(f));
                file.open(QIODevice::WriteOnly);
                file.write(QByteArray("line ") + QByteArray::number(f) + '\n');
            }
            git(folder, {QStringLiteral("init"), QStringLiteral("-q")});
            git(folder, {QStringLiteral("add"), QStringLiteral(".")});
            git(folder, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("first")});
            // Every file's time changes after the index was written, as a build or a checkout leaves them.
            QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("touch '%1'/*.txt").arg(folder)});
            folders.append(folder);
        }
    }
    QTemporaryDir root;
    QStringList folders;
};

// CPU seconds of one simulated minute of passes; `eachSession`: every session refreshed on every pass.
double minuteOfPasses(const Workspace& workspace, bool eachSession)
{
    QTemporaryDir data;
    auto clock = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
    auto store = std::make_shared<SessionStore>(data.filePath(QStringLiteral("tov.db")));
    SessionManager sessions(store, LiveProcessChecker::shared(), [clock] { return *clock; });
    sessions.loadSessions();
    for (int r = 0; r < repositories; ++r) {
        for (int s = 0; s < sessionsPerRepository; ++s) {
            sessions.handleEvent(*HookEvent::decode(
                QStringLiteral(R"({"session_id":"r%1-s%2","cwd":"%3","hook_event_name":"UserPromptSubmit"})")
                    .arg(r)
                    .arg(s)
                    .arg(workspace.folders[r])
                    .toUtf8()));
        }
    }
    sessions.waitForGitRefreshes();
    const double before = cpuSeconds();
    for (int pass = 0; pass < 6; ++pass) {
        if (eachSession) {
            for (TovSession* session : sessions.sessions()) {
                sessions.refreshGitDiff(session);
                sessions.waitForGitRefreshes();
            }
        } else {
            sessions.checkLiveness();
            sessions.waitForGitRefreshes();
        }
        *clock = clock->addSecs(10);
    }
    return cpuSeconds() - before;
}

void BM_IdleGitMinute(benchmark::State& state)
{
    Workspace workspace;
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        reference += minuteOfPasses(workspace, true);
        ours += minuteOfPasses(workspace, false);
    }
    state.counters["cpu_s_per_minute"] = ours / double(state.iterations());
    state.counters["reference_cpu_s_per_minute"] = reference / double(state.iterations());
}
BENCHMARK(BM_IdleGitMinute)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
