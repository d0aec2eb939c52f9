#pragma once

#include <QString>

// The answers to a held permission request that the session rows, the peek card and the chat's permission
// card offer; `review` opens the request whole on the chat page where an Allow may not stand beside it.
enum class PermissionAnswer { allow, deny, denyAndStop, alwaysAllow, review };

class TovSession;

// The whole request the session asks permission for (TovSession::permissionRequest), each character that
// hides or reorders text drawn as a mark ("⟨U+202E⟩"): what every place that shows the request draws.
// Empty when Tov has none.
QString markedRequestText(const TovSession& session);

// What a screen reader is told of an answer's button besides its name: what it answers (the request's
// tool and `shown`: the whole request on one line where the place draws all of it, else empty, never a
// cut), for which session (`title`), and for Always Allow what it keeps (the held request's suggestions).
// "Allow Bash npm test for webapp", "Always allow Bash npm test for webapp; adds the rule Bash(npm test)",
// "Opens the whole request of webapp".
QString permissionAnswerDescription(PermissionAnswer answer, const QString& title, const TovSession& session,
                                    const QString& shown);

// What a screen reader is told of a session that needs permission, with `shown` as above (never the raw
// text: its hidden characters are marks there):
// "needs permission: Bash npm test", "needs permission: Bash", or "needs permission" when neither is known.
QString needsPermissionSaying(const TovSession& session, const QString& shown);
