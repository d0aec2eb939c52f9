#include <benchmark/benchmark.h>

#include "views/common/qmlsetup.h"
#include "views/common/symbolicons.h"
#include "views/common/symbolimageprovider.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QQmlEngine>
#include <QSvgRenderer>

// One tinted symbol as SymbolIcon asks for it, on the interface thread. The reference draws the same
// Adwaita SVG file straight onto an image, without the theme look-up and the tint.

static void BM_SymbolImage(benchmark::State& state)
{
    const int size = int(state.range(0));
    for (auto _ : state) {
        QImage image = SymbolImageProvider::render(u"checkmark.circle.fill", QColor("#34c759"), size);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_SymbolImage)->Arg(10)->Arg(16)->Arg(48);

static void BM_ReferenceSvgFile(benchmark::State& state)
{
    const int size = int(state.range(0));
    QSvgRenderer renderer(QStringLiteral("/usr/share/icons/Adwaita/scalable/emblems/emblem-default-symbolic.svg"));
    for (auto _ : state) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_ReferenceSvgFile)->Arg(10)->Arg(16)->Arg(48);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    prepareQmlEngine(engine);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
