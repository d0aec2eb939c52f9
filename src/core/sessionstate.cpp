/*
 * Converts between session states and the status texts the store keeps, mapping unknown texts to
 * working.
 */
#include "core/sessionstate.h"

QString storedStatusText(SessionState state)
{
    switch (state) {
    case SessionState::launching: return QStringLiteral("launching");
    case SessionState::working: return QStringLiteral("working");
    case SessionState::needsPermission: return QStringLiteral("needs_permission");
    case SessionState::hasQuestion: return QStringLiteral("has_question");
    case SessionState::ready: return QStringLiteral("ready");
    }
    // Reached only for a value outside the enum, such as one cast from an integer; it is written
    // as working.
    return QStringLiteral("working");
}

SessionState sessionStateFromStoredStatus(QStringView text)
{
    if (text == u"launching")
        return SessionState::launching;
    // Older aliases map to their current state; "active" has no branch of its own and reads as
    // working by the fallback.
    if (text == u"needs_permission" || text == u"waiting_permission")
        return SessionState::needsPermission;
    if (text == u"has_question" || text == u"waiting_input")
        return SessionState::hasQuestion;
    if (text == u"ready" || text == u"task_complete" || text == u"stopped")
        return SessionState::ready;
    return SessionState::working;
}
