#pragma once

#include "hooks/hookevent.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QUuid>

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

// What the application shell needs of the pending-permission store. Main thread only.
class PermissionResolving
{
public:
    virtual ~PermissionResolving() = default;

    virtual const QList<PendingPermission>& pending() const = 0;
    virtual void add(const HookEvent& event, std::shared_ptr<TcpConnection> connection) = 0;
    virtual void resolve(const QUuid& id, PermissionDecision decision) = 0;
    virtual void interrupt(const QUuid& id) = 0;
    virtual void resolveAlwaysAllow(const QUuid& id, const QList<QJsonObject>& rules) = 0;
    virtual void dismissAll(const QString& sessionID) = 0;
    virtual bool hasSuggestions(const QString& sessionID) const = 0;
    virtual void cancelAll() = 0;
};
