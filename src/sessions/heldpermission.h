#pragma once

#include <QString>
#include <QUuid>
#include <optional>

// The permission request a session's agent waits on, as Tov holds it: what every surface shows of it and
// the id an answer names. Read from the request itself, never from the session's latest event, which may
// be about another tool use.
struct HeldPermission {
    QUuid id;
    std::optional<QString> toolName;
    std::optional<QString> toolDetail;

    friend bool operator==(const HeldPermission&, const HeldPermission&) = default;
};
