#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class SessionManager;
class TovSession;

// Looks at the tail of every live session's transcript at a fixed interval: stores how much of the
// context window is still free, and moves a working session whose turn has ended to ready. Lives on the
// main thread; never keeps the registry alive.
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

    // One pass over the live sessions.
    void check();

    // Percent of the window still free (0 to 100) by the newest assistant record with usage figures in
    // the tail; none without such a record.
    static std::optional<qint64> contextPercentRemaining(const QString& tail,
                                                         qint64 contextWindowSize = kDefaultContextWindow);
    // Whether the newest record that speaks for the turn ("user", "assistant", "result") shows it ended;
    // the bookkeeping records the agent writes after a turn are passed over.
    static bool isIdle(const QString& tail);

private:
    void checkSession(TovSession* session);
    QDateTime now() const;

    const Clock m_clock;
    QPointer<SessionManager> m_sessionManager;
    std::unique_ptr<QTimer> m_timer;
};
