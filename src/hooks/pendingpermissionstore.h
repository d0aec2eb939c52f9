#pragma once

#include "core/hookevent.h"
#include "platform/processexitwatch.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TcpConnection;

// A permission request held open until the user decides.
struct PendingPermission {
    QUuid id;
    HookEvent event;
    std::shared_ptr<TcpConnection> connection;
    QDateTime receivedAt;
};

// The decision written back to the hook.
enum class PermissionDecision { allow, deny };

QString rawValue(PermissionDecision decision);
std::optional<PermissionDecision> permissionDecisionFromText(QStringView text);

// How a held request ended, as reported to the store's owner.
enum class ResolutionOutcome { allowed, denied, expired, unknown };

// Keeps every permission request the hook server holds open, answers it with the user's decision on
// its own connection, and drops it without an answer when its peer goes away, when its agent's process
// ends, when it has waited more than 600 s, or when its session's requests no longer matter. Main thread
// only.
//
// An agent killed outright leaves its hook script running, waiting on the connection: the agent's process
// (the event's "pid") is watched while its request is held, and the request is let go as the process ends.
//
// A session's agent waits on one request at a time: it asks again only once the earlier one was answered,
// in Tov or in its terminal (whose answer never reaches Tov). So a session's newest request is the live
// one, and the older ones it finds held are stale: they are closed without an answer when it arrives.
class PendingPermissionStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingChanged)

public:
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::milliseconds sweepInterval{2'000};
    static constexpr qint64 maximumAgeMs = 600'000;
    // The hook script waits as long as Tov holds a request: one that goes away this close to the maximum
    // age ran out of time, and its agent still shows its own prompt and waits.
    static constexpr qint64 timeLimitSlackMs = 10'000;
    // Held connections are open files. A request past either bound is answered at once with no decision,
    // and its agent asks in its terminal. Past the bound of a session means: its older requests, which a
    // newer one makes stale.
    static constexpr int maximumHeld = 128;
    static constexpr int maximumHeldPerSession = 1;

    // The sweep starts at once. `clock` gives the time now (tests pass a fake one).
    explicit PendingPermissionStore(Clock clock = &QDateTime::currentDateTimeUtc, QObject* parent = nullptr);
    ~PendingPermissionStore() override;

    const QList<PendingPermission>& pending() const { return m_pending; }
    int pendingCount() const { return int(m_pending.size()); }

    // Holds the request; closes the session's older ones as stale, and answers it at once with no decision
    // when `maximumHeld` requests are held already.
    void add(const HookEvent& event, std::shared_ptr<TcpConnection> connection);
    // The session's live request (its newest), or null. The pointer lasts until the store next changes.
    const PendingPermission* heldRequest(const QString& sessionID) const;
    const PendingPermission* find(const QUuid& id) const;
    void resolve(const QUuid& id, PermissionDecision decision);
    // Denies and tells the agent to stop.
    void interrupt(const QUuid& id);
    // Allows, sending `rules` (the request's permission suggestions, in order) as the rules to keep.
    void resolveAlwaysAllow(const QUuid& id, const QList<QJsonObject>& rules);
    void dismissAll(const QString& sessionID);
    // The agent ran the tool use (or it failed) that a held request of its session asked for: it was
    // answered in the terminal, so nobody waits for this one any more, and it is dropped.
    void dismissFinished(const HookEvent& toolUse);
    // The agent's prompt for the request left its terminal while the request was held: the user answered it
    // there, and the agent went on without waiting for the hook (which it keeps open while the tool runs).
    // The request is dropped without an answer, its connection closed (answeredInTerminal).
    void letGo(const QUuid& id);
    // Whether the session's live request carries permission suggestions.
    bool hasSuggestions(const QString& sessionID) const;
    // Stops the sweep and closes every held connection without an answer.
    void cancelAll();

    // Drops the requests whose connection failed or was closed, and those older than 600 s. The timer
    // runs it every 2 s; tests call it after moving their clock.
    void sweep();
    bool isSweeping() const { return m_livenessTimer.isActive(); }

    // The decision JSON: {"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{...}}},
    // whose decision object holds "behavior" and then `extra`.
    static QString decisionJSON(const QString& behavior, const QJsonObject& extra = {});

Q_SIGNALS:
    void pendingChanged();
    // The session's held requests changed: one arrived, or one was answered or dropped.
    void sessionPendingChanged(const QString& sessionID);
    // A held request was answered, or dropped without an answer (outcome unknown).
    void resolved(const HookEvent& event, ResolutionOutcome outcome);
    // The agent stopped waiting for a held request before Tov answered: its hook went away (the user declined
    // the prompt in the terminal, or the agent was interrupted), or its process ended. Follows `resolved`
    // with unknown. Requests Tov itself lets go of (too old, moot after an event, stale, shut-down) are not reported here.
    void abandoned(const HookEvent& event);
    // A held request let go of because its prompt left the terminal (letGo): the agent went on. Follows
    // `resolved` with unknown.
    void answeredInTerminal(const HookEvent& event);

private:
    // Why a request is dropped without an answer.
    enum class DropReason { peerGone, agentGone, expired, moot, answeredInTerminal };

    void watchConnection(const std::shared_ptr<TcpConnection>& connection, const QUuid& id);
    void autoDismiss(const QUuid& id, DropReason reason);
    void answer(const QUuid& id, const QString& body, ResolutionOutcome outcome,
                const std::function<QString(const QString& tool, int remaining)>& logLine);
    void cleanupStale(const QString& sessionID, const QUuid& keptID);
    // Closes the request without an answer and without telling anyone: its session's news follows.
    void closeStale(const QUuid& id);
    qsizetype indexOf(const QUuid& id) const;
    // Watches the agents of the held requests, and only those.
    void watchAgents();
    void letGoOfAgent(qint64 pid);

    Clock m_clock;
    QList<PendingPermission> m_pending;
    QTimer m_livenessTimer;
    ProcessExitWatch m_agents;
    QSet<qint64> m_watchedAgents;
};
