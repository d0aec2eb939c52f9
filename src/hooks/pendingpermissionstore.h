#pragma once

#include "core/hookevent.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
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
// its own connection, and drops it without an answer when its peer goes away, when it has waited more
// than 600 s, or when its session's requests no longer matter. Main thread only.
class PendingPermissionStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingChanged)

public:
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::milliseconds sweepInterval{2'000};
    static constexpr qint64 maximumAgeMs = 600'000;

    // The sweep starts at once. `clock` gives the time now (tests pass a fake one).
    explicit PendingPermissionStore(Clock clock = &QDateTime::currentDateTimeUtc, QObject* parent = nullptr);
    ~PendingPermissionStore() override;

    const QList<PendingPermission>& pending() const { return m_pending; }
    int pendingCount() const { return int(m_pending.size()); }

    void add(const HookEvent& event, std::shared_ptr<TcpConnection> connection);
    void resolve(const QUuid& id, PermissionDecision decision);
    // Denies and tells the agent to stop.
    void interrupt(const QUuid& id);
    // Allows, sending `rules` (the request's permission suggestions, in order) as the rules to keep.
    void resolveAlwaysAllow(const QUuid& id, const QList<QJsonObject>& rules);
    void dismissAll(const QString& sessionID);
    // Whether the session's oldest held request carries permission suggestions.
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

private:
    void watchConnection(const std::shared_ptr<TcpConnection>& connection, const QUuid& id);
    void autoDismiss(const QUuid& id);
    void answer(const QUuid& id, const QString& body, ResolutionOutcome outcome,
                const std::function<QString(const QString& tool, int remaining)>& logLine);
    void cleanupStale(const QString& sessionID, const QUuid& keptID);
    qsizetype indexOf(const QUuid& id) const;

    Clock m_clock;
    QList<PendingPermission> m_pending;
    QTimer m_livenessTimer;
};
