#pragma once

#include "attention/notchclock.h"

#include <QList>
#include <algorithm>
#include <memory>

// Time that passes only when a test moves it: advance() fires the alarms that fall due, in order of their
// time (and of scheduling, for equal times), including alarms scheduled by those that fire.
class FakeNotchClock : public NotchClock
{
public:
    std::unique_ptr<Alarm> schedule(int milliseconds, std::function<void()> fire) override
    {
        auto pending = std::make_shared<Pending>(Pending{m_now + milliseconds, m_sequence++, std::move(fire)});
        m_pending.append(pending);
        return std::make_unique<Handle>(pending);
    }

    void advance(qint64 milliseconds)
    {
        const qint64 until = m_now + milliseconds;
        while (true) {
            m_pending.removeIf([](const auto& pending) { return pending->cancelled; });
            const auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const auto& a, const auto& b) {
                return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
            });
            if (next == m_pending.end() || (*next)->due > until)
                break;
            const std::shared_ptr<Pending> due = *next;
            m_pending.erase(next);
            m_now = due->due;
            due->cancelled = true;
            const std::function<void()> fire = due->fire;
            fire();
        }
        m_now = until;
    }

    // Alarms still to fire.
    int pendingCount()
    {
        m_pending.removeIf([](const auto& pending) { return pending->cancelled; });
        return int(m_pending.size());
    }

private:
    struct Pending {
        qint64 due;
        qint64 sequence;
        std::function<void()> fire;
        bool cancelled = false;
    };
    struct Handle : Alarm {
        explicit Handle(std::shared_ptr<Pending> pending) : pending(std::move(pending)) {}
        ~Handle() override { pending->cancelled = true; }
        std::shared_ptr<Pending> pending;
    };

    qint64 m_now = 0;
    qint64 m_sequence = 0;
    QList<std::shared_ptr<Pending>> m_pending;
};
