#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>

// The one clock of the marks that move for as long as they show (a working row's sparkle, a waiting row's
// dot): every mark reads the same time, advanced by one timer at the rate a mark of a few pixels needs,
// which runs only while some mark is held running. Fifty rows cost one timer and one frame a tick, where
// an animation of their own each would draw every frame of the display. Main thread only.
class AnimationClock : public QObject
{
    Q_OBJECT

public:
    // Five steps a second: the 9-point sparkle's tips move about two pixels a step and the dot swells by
    // less than half a pixel, which reads as motion on marks this small, at a twelfth of the display's
    // frames. A window drawing fifty working rows then spends well under a second of CPU a minute.
    static constexpr std::chrono::milliseconds tick{200};

    // The application's clock, made with the application and ended with it.
    static AnimationClock& shared();

    // Milliseconds since the clock was made, as of its last tick.
    double time() const { return m_time; }
    bool isTicking() const { return m_timer.isActive(); }

    // A running mark holds the clock; it ticks while any does.
    void hold();
    void release();

Q_SIGNALS:
    void ticked();

private:
    explicit AnimationClock(QObject* parent);

    QTimer m_timer;
    QElapsedTimer m_elapsed;
    double m_time = 0;
    int m_holders = 0;
};
