#pragma once

#include <chrono>
#include <functional>

// A view's work that many changes ask for and that runs once for all of them: the first request schedules
// it for the next frame, and requests made before then join it. The views apply the registry's news this
// way, so that a burst of hook events costs them one pass a frame instead of one per event. One timer
// serves every view; a request never postpones work already scheduled, so a steady stream of changes still
// shows once a frame. Main thread only.
class CoalescedUpdate
{
public:
    static constexpr std::chrono::milliseconds frame{16};

    // A frame runs the lists' work before the rows', so that a row's move and its new texts (a row that a
    // list's pass changes asks again) show in the same frame, announced once.
    enum class Stage { list, row };

    explicit CoalescedUpdate(std::function<void()> work, Stage stage = Stage::list);
    ~CoalescedUpdate();
    CoalescedUpdate(const CoalescedUpdate&) = delete;
    CoalescedUpdate& operator=(const CoalescedUpdate&) = delete;

    void request();
    bool isPending() const { return m_pending; }
    // The owner ran the work itself, now, in place of the scheduled run.
    void cancel();

private:
    friend class FrameQueue;

    const std::function<void()> m_work;
    const Stage m_stage;
    bool m_pending = false;
};
