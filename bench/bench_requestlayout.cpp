// What drawing a held request beside its answers costs: the session row laying its request out for a new
// width (the tool's name, the request wrapped over the row's lines, and whether Allow may stand beside
// it), for a command of 20 bytes, 2 KiB and 1 MiB and for a Write of a 64 KiB file. The width alternates,
// so that every iteration lays the row out anew. Run offscreen (QT_QPA_PLATFORM=offscreen).
#include "core/hookevent.h"
#include "sessions/tovsession.h"
#include "views/popover/sessionrowviewmodel.h"

#include <QFont>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<TovSession> asking(const QString& tool, const QJsonObject& input)
{
    const QJsonObject event{{QStringLiteral("session_id"), QStringLiteral("s")},
                            {QStringLiteral("hook_event_name"), QStringLiteral("PermissionRequest")},
                            {QStringLiteral("tool_name"), tool},
                            {QStringLiteral("tool_input"), input}};
    const std::optional<HookEvent> decoded = HookEvent::decode(QJsonDocument(event).toJson(QJsonDocument::Compact));
    TovSessionRecord record{.id = QStringLiteral("s"), .state = SessionState::needsPermission, .toolName = tool};
    record.toolText = decoded->toolText;
    record.toolTextWhole = true;
    record.requestText = decoded->requestText;
    return std::make_unique<TovSession>(record);
}

void layOut(benchmark::State& state, const std::unique_ptr<TovSession>& session)
{
    SessionRowViewModel row(session.get(), {});
    QFont name;
    name.setPixelSize(13);
    QFont detail;
    detail.setPixelSize(13);
    qreal width = 300;
    for (auto _ : state) {
        width = width == 300 ? 301 : 300;
        row.layOutToolLine(width, 4, name, detail);
        benchmark::DoNotOptimize(row.showsAllow());
    }
}

void BM_RowLaysOutCommand(benchmark::State& state)
{
    const QString command = state.range(0) <= 20 ? QStringLiteral("npm test -- --watch")
                                                  : QStringLiteral("ls ") + QString(state.range(0), u'A') + QStringLiteral(" | sh");
    layOut(state, asking(QStringLiteral("Bash"), {{QStringLiteral("command"), command}}));
}
BENCHMARK(BM_RowLaysOutCommand)->Arg(20)->Arg(2 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_RowLaysOutWrite(benchmark::State& state)
{
    QString content;
    while (content.size() < (64 << 10))
        content += QStringLiteral("alias ll='ls -la'\n");
    layOut(state, asking(QStringLiteral("Write"), {{QStringLiteral("file_path"), QStringLiteral("/home/u/.bashrc")},
                                                   {QStringLiteral("content"), content}}));
}
BENCHMARK(BM_RowLaysOutWrite)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
