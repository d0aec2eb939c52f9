#pragma once

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>

// Runs the popover's queries of the disk (the store's searches and recent list, the transcript folders)
// on a thread of its own, one at a time, and applies each answer on the owner's thread. Only the newest
// question counts: asking again skips an older query that has not started and drops the answer of one
// that has, so a slow answer never overwrites a newer one. Made and used on the main thread.
class NewestAnswer : public QObject
{
public:
    explicit NewestAnswer(QObject* parent = nullptr);
    // Waits for a query that runs; its answer is dropped.
    ~NewestAnswer() override;

    // Runs the query off the calling thread; `apply` gets its answer on this object's thread unless a
    // newer question or cancel() came first.
    template <typename Answer>
    void ask(std::function<Answer()> query, std::function<void(Answer)> apply)
    {
        const quint64 ticket = ++m_ticket;
        m_pool.clear();
        m_pool.start([this, ticket, query = std::move(query), apply = std::move(apply)] {
            if (ticket != m_ticket.load())
                return;
            Answer answer = query();
            QMetaObject::invokeMethod(
                this,
                [this, ticket, apply, answer = std::move(answer)] {
                    if (ticket == m_ticket.load())
                        apply(answer);
                },
                Qt::QueuedConnection);
        });
    }

    // Drops the answers of every question asked so far.
    void cancel();

    // Waits until no query runs (its answer may still be on its way).
    void waitForDone();

private:
    QThreadPool m_pool;
    std::atomic<quint64> m_ticket{0};
};
