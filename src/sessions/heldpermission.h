#pragma once

#include "core/hookevent.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// The permission request a session's agent waits on, as Tov holds it: what every surface shows of it and
// the id an answer names. Read from the request itself, never from the session's latest event, which may
// be about another tool use.
struct HeldPermission {
    QUuid id;
    std::optional<QString> toolName;
    std::optional<QString> toolDetail;
    // What Always Allow keeps of the request's permission suggestions, one phrase each, as a screen reader
    // says it ("adds the rule Bash(npm test)"); empty when it carries none.
    QStringList suggestionPhrases{};
    // The whole text the request is about (the command, the path, the URL), as the event brought it, and
    // whether it is whole: false when the event was cut to fit or carried none.
    std::optional<QString> toolText{};
    bool toolTextWhole = false;
    // The whole request (WholeRequest::of): what a place must show beside Allow. Whole when toolTextWhole.
    std::optional<QString> requestText{};
    // What Always Allow says on its face of what it adds (alwaysAllowLabel()).
    QString alwaysAllowLabel{};

    friend bool operator==(const HeldPermission&, const HeldPermission&) = default;
};

// One phrase for each change the agent's permission suggestions make: a rule added, replaced or removed
// ("Bash(npm test)", or the tool alone when the rule has no content), a directory added or removed, the
// permission mode switched to. A suggestion of a kind not known here names its kind. Each phrase is cut to
// a few hundred characters: the suggestions come from outside.
QStringList permissionSuggestionPhrases(const std::optional<QList<AnyCodableMap>>& suggestions);

// What Always Allow says on its face: what it adds, from the suggestions themselves ("Always allow
// Bash(make:*)", "Always allow Bash(npm test) and accept every edit from now on", "Always add the folder
// /srv/app"), or "Always Allow…" where that is longer than a button holds (64 characters; a place with
// less room says "Always Allow…" itself) or a suggestion is of a kind not known here: such a button lists
// them (permissionSuggestionPhrases) before it answers.
QString alwaysAllowLabel(const std::optional<QList<AnyCodableMap>>& suggestions);
