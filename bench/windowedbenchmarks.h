#pragma once

// main() of a benchmark of Tov's windows: the whole application, its data in a temporary folder, on the
// display the environment names.

#include "views/common/qmlsetup.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

inline int runWindowedBenchmarks(int argc, char** argv)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication app(argc, argv);
    chooseQuickRenderer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
