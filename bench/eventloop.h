#pragma once

// Waiting on Qt's event loop in a benchmark, where the loop must keep running for a frame or a hook
// event to land, and the median of what a run measured.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

// Runs the event loop until the flag is set, at most 5 s.
inline void waitFor(const bool& flag)
{
    QElapsedTimer timer;
    timer.start();
    while (!flag && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Runs the event loop for that long, for animations and late timers to finish.
inline void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
