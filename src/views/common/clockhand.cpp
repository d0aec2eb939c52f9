/*
 * Ties a QML mark to the shared AnimationClock. setRunning(true) holds the clock and follows
 * ticked(); stopping it or destroying the mark releases the clock, so every hold gets exactly one
 * release.
 */
#include "views/common/clockhand.h"

#include "views/common/animationclock.h"

ClockHand::ClockHand(QObject* parent)
    : QObject(parent)
{
}

ClockHand::~ClockHand()
{
    if (m_running)
        AnimationClock::shared().release();
}

void ClockHand::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    AnimationClock& clock = AnimationClock::shared();
    if (running) {
        clock.hold();
        m_tick = connect(&clock, &AnimationClock::ticked, this, &ClockHand::follow);
        follow();
    } else {
        disconnect(m_tick);
        clock.release();
    }
    emit runningChanged();
}

void ClockHand::follow()
{
    const double time = AnimationClock::shared().time();
    // Skips the signal when the clock has not moved, as when a second mark starts between two
    // ticks.
    if (time == m_time)
        return;
    m_time = time;
    emit timeChanged();
}
