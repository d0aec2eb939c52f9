#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class SessionManager;
class TovSession;

// Looks at the tail of every live session's transcript at a fixed interval: stores how much of the
// context window is still free, and hands the registry how the agent's turn stands (a working session
// whose turn has ended is ready; one the user interrupted says so). Lives on the main thread, but reads
// the files on a thread of its own and applies what it found back on the main thread: a transcript path
// comes from the hook and may name a slow disk or a named pipe. A pass asked for while the previous one
// still reads runs after it. Never keeps the registry alive.
class TranscriptReader : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 kTailBytes = 32768;
    // The window assumed while no hook event has told a session's own.
    static constexpr qint64 kDefaultContextWindow = 200000;

    // The clock defaults to the system's (UTC).
    explicit TranscriptReader(Clock clock = {}, QObject* parent = nullptr);
    ~TranscriptReader() override;

    // Held weakly: once the registry is gone a check only logs.
    void setSessionManager(SessionManager* sessionManager);
    SessionManager* sessionManager() const;

    // Replaces a running timer with one of the given interval, then checks once at once.
    void start(double intervalSeconds);
    // No check runs after this until the next start.
    void stop();
    bool isRunning() const { return m_timer != nullptr; }

    // One pass over the live sessions: logs each, and reads their transcripts off this thread. Asked while
    // the previous pass still reads, it runs once that one is done.
    void check();
    // Whether a pass's reads are under way, or their findings not yet applied.
    bool isReading() const { return m_reading; }

    // Percent of the window still free (0 to 100) by the newest assistant record with usage figures in
    // the tail; none without such a record.
    static std::optional<qint64> contextPercentRemaining(const QString& tail,
                                                         qint64 contextWindowSize = kDefaultContextWindow);
    // How the agent's turn stands by the newest record that speaks for it ("user", "assistant", "result"):
    // going on, ended, or ended by the user's interruption (a declined permission prompt among them). The
    // bookkeeping records the agent writes after a turn are passed over.
    enum class TurnEnd { none, ended, interrupted };
    static TurnEnd turnEnd(const QString& tail);
    // Whether the turn ended, either way.
    static bool isIdle(const QString& tail) { return turnEnd(tail) != TurnEnd::none; }

private:
    struct Finding;
    void apply(const QList<Finding>& findings);
    void applyFindings(const QList<Finding>& findings);
    QDateTime now() const;

    const Clock m_clock;
    QPointer<SessionManager> m_sessionManager;
    std::unique_ptr<QTimer> m_timer;
    bool m_reading = false;
    bool m_checkAgain = false;
    QThreadPool m_readers;  // last: it waits for a running read before the rest goes
};
