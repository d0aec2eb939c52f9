/*
 * One timer, running only while holders are counted, writes the elapsed milliseconds into m_time
 * at each tick and emits ticked(). hold() and release() must come in pairs.
 */
#include "views/common/animationclock.h"

#include <QCoreApplication>
#include <QPointer>

AnimationClock::AnimationClock(QObject* parent)
    : QObject(parent)
{
    m_elapsed.start();
    m_timer.setInterval(tick);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_time = double(m_elapsed.elapsed());
        emit ticked();
    });
}

AnimationClock& AnimationClock::shared()
{
    static QPointer<AnimationClock> clock;
    if (!clock)
        clock = new AnimationClock(QCoreApplication::instance());
    return *clock;
}

void AnimationClock::hold()
{
    if (m_holders++ == 0) {
        // Sampled at once, so a newly held clock reads current time before its first tick.
        m_time = double(m_elapsed.elapsed());
        m_timer.start();
    }
}

void AnimationClock::release()
{
    if (m_holders > 0 && --m_holders == 0)
        m_timer.stop();
}
