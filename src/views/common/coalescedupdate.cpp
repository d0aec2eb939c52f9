#include "views/common/coalescedupdate.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTimer>

// The work waiting for the next frame, by stage, in the order it was asked for, and the one timer.
class FrameQueue
{
public:
    static FrameQueue& instance()
    {
        static FrameQueue queue;
        return queue;
    }

    void add(CoalescedUpdate* update)
    {
        waiting(update->m_stage).append(update);
        if (!m_timer) {
            // Made with the application, which takes it down with it.
            m_timer = new QTimer(QCoreApplication::instance());
            m_timer->setSingleShot(true);
            m_timer->setInterval(CoalescedUpdate::frame);
            QObject::connect(m_timer, &QTimer::timeout, [this] { runFrame(); });
        }
        if (!m_timer->isActive() && !m_running)
            m_timer->start();
    }

    void remove(CoalescedUpdate* update) { waiting(update->m_stage).removeOne(update); }

private:
    QList<CoalescedUpdate*>& waiting(CoalescedUpdate::Stage stage)
    {
        return stage == CoalescedUpdate::Stage::list ? m_lists : m_rows;
    }

    void runFrame()
    {
        m_running = true;
        // What waits when a stage starts runs in it: a list's pass that asks for its rows' work has it run
        // in this frame, and work asked for again by its own stage waits for the next one. Work cancelled
        // or gone meanwhile has left the queue.
        for (QList<CoalescedUpdate*>* stage : {&m_lists, &m_rows}) {
            for (qsizetype left = stage->size(); left > 0 && !stage->isEmpty(); --left) {
                CoalescedUpdate* update = stage->takeFirst();
                update->m_pending = false;
                update->m_work();
            }
        }
        m_running = false;
        if ((!m_lists.isEmpty() || !m_rows.isEmpty()) && m_timer)
            m_timer->start();
    }

    QList<CoalescedUpdate*> m_lists;
    QList<CoalescedUpdate*> m_rows;
    QPointer<QTimer> m_timer;
    bool m_running = false;
};

CoalescedUpdate::CoalescedUpdate(std::function<void()> work, Stage stage)
    : m_work(std::move(work))
    , m_stage(stage)
{
}

CoalescedUpdate::~CoalescedUpdate()
{
    cancel();
}

void CoalescedUpdate::request()
{
    if (m_pending)
        return;
    m_pending = true;
    FrameQueue::instance().add(this);
}

void CoalescedUpdate::cancel()
{
    if (!m_pending)
        return;
    m_pending = false;
    FrameQueue::instance().remove(this);
}
