#pragma once

#include <functional>
#include <memory>

// The notch's waits (the hover debounce, the peek card's time-out) as alarms, so that a test moves time
// by hand instead of sleeping. Main thread only.
class NotchClock
{
public:
    // A pending alarm; dropping it cancels it.
    class Alarm
    {
    public:
        virtual ~Alarm() = default;
    };

    virtual ~NotchClock() = default;

    // Calls `fire` once, on the main thread, `milliseconds` from now, unless the alarm is dropped first.
    virtual std::unique_ptr<Alarm> schedule(int milliseconds, std::function<void()> fire) = 0;

    // Qt's timers.
    static NotchClock& system();
};
