#pragma once

#include <QString>

// The answers to a held permission request that the session rows and the chat's permission card offer.
enum class PermissionAnswer { allow, deny, denyAndStop, alwaysAllow };

class TovSession;

// What a screen reader is told of an answer's button besides its name: what it answers (the session's
// request, its tool and detail), for which session (`title`), and for Always Allow what it keeps (the held
// request's suggestions). "Allow Bash npm test for webapp", "Always allow Bash npm test for webapp; adds
// the rule Bash(npm test)".
QString permissionAnswerDescription(PermissionAnswer answer, const QString& title, const TovSession& session);
