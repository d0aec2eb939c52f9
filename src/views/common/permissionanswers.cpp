/*
 * Builds the text shown and spoken for a session's held permission request. This covers the marked
 * request text and the screen reader descriptions of the session and of each answer button. Both
 * descriptions share requestSaying, so with no tool name and an empty `shown` they fall back to
 * wording about the title alone.
 */
#include "views/common/permissionanswers.h"

#include "core/requesttext.h"
#include "sessions/tovsession.h"

QString markedRequestText(const TovSession& session)
{
    const std::optional<QString> text = session.permissionRequest();
    // No request gives an empty string.
    return text ? RequestText::visible(*text) : QString();
}

namespace {

// The request's tool and what the place shows of its text, in one line: "Bash npm test".
QString requestSaying(const TovSession& session, const QString& shown)
{
    QStringList parts;
    // Empty parts are dropped so no stray space is joined. Tool "Bash" with an empty `shown` gives
    // "Bash"; both empty give "".
    for (const QString& part : {session.permissionToolName().value_or(QString()), shown})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QLatin1Char(' '));
}

} // namespace

QString needsPermissionSaying(const TovSession& session, const QString& shown)
{
    const QString request = requestSaying(session, shown);
    const QString text = QStringLiteral("needs permission");
    return request.isEmpty() ? text : text + QStringLiteral(": ") + request;
}

QString permissionAnswerDescription(PermissionAnswer answer, const QString& title, const TovSession& session,
                                    const QString& shown)
{
    const QString request = requestSaying(session, shown);
    const QString what = request.isEmpty() ? QStringLiteral("the request of ") + title
                                           : request + QStringLiteral(" for ") + title;
    switch (answer) {
    case PermissionAnswer::allow: return QStringLiteral("Allow ") + what;
    case PermissionAnswer::deny: return QStringLiteral("Deny ") + what;
    case PermissionAnswer::denyAndStop: return QStringLiteral("Deny ") + what + QStringLiteral(" and stop its turn");
    case PermissionAnswer::alwaysAllow: {
        // Each suggestion phrase of the held permission follows after "; ". With no held
        // permission or no phrases, nothing is appended.
        const QStringList keeps = session.heldPermission() ? session.heldPermission()->suggestionPhrases : QStringList();
        return QStringLiteral("Always allow ") + what + (keeps.isEmpty() ? QString() : QStringLiteral("; ") + keeps.join(QStringLiteral("; ")));
    }
    case PermissionAnswer::review:
        return QStringLiteral("Opens the whole request of ") + title + (request.isEmpty() ? QString() : QStringLiteral(": ") + request);
    }
    // Reached only for a value outside the enumerators.
    return {};
}
