#include "attention/notchclock.h"

#include <QTimer>

namespace {

class TimerAlarm : public NotchClock::Alarm
{
public:
    TimerAlarm(int milliseconds, std::function<void()> fire)
    {
        m_timer.setSingleShot(true);
        // The alarm's owner often drops it from inside `fire`: the call runs on a copy of its own.
        QObject::connect(&m_timer, &QTimer::timeout, [fire = std::move(fire)] {
            const std::function<void()> call = fire;
            call();
        });
        m_timer.start(milliseconds);
    }

private:
    QTimer m_timer;
};

class SystemNotchClock : public NotchClock
{
public:
    std::unique_ptr<Alarm> schedule(int milliseconds, std::function<void()> fire) override
    {
        return std::make_unique<TimerAlarm>(milliseconds, std::move(fire));
    }
};

} // namespace

NotchClock& NotchClock::system()
{
    static SystemNotchClock clock;
    return clock;
}
