#pragma once

#include <QString>
#include <QStringList>

// The answers to a held permission request that the session rows and the chat's permission card offer.
enum class PermissionAnswer { allow, deny, denyAndStop, alwaysAllow };

// What a screen reader is told of an answer's button besides its name: what it answers, for which
// session, and for Always Allow what it keeps. `request` is the tool and its detail ("Bash npm test"),
// empty when neither is known; `keeps` the request's suggestion phrases. "Allow Bash npm test for webapp",
// "Always allow Bash npm test for webapp; adds the rule Bash(npm test)".
QString permissionAnswerDescription(PermissionAnswer answer, const QString& session, const QString& request,
                                    const QStringList& keeps = {});
