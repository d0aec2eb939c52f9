#include "views/common/permissionanswers.h"

#include "sessions/tovsession.h"

QString permissionAnswerDescription(PermissionAnswer answer, const QString& title, const TovSession& session)
{
    const QString request = session.permissionRequestText();
    const QString what = request.isEmpty() ? QStringLiteral("the request of ") + title
                                           : request + QStringLiteral(" for ") + title;
    switch (answer) {
    case PermissionAnswer::allow: return QStringLiteral("Allow ") + what;
    case PermissionAnswer::deny: return QStringLiteral("Deny ") + what;
    case PermissionAnswer::denyAndStop: return QStringLiteral("Deny ") + what + QStringLiteral(" and stop its turn");
    case PermissionAnswer::alwaysAllow: {
        const QStringList keeps = session.heldPermission() ? session.heldPermission()->suggestionPhrases : QStringList();
        return QStringLiteral("Always allow ") + what + (keeps.isEmpty() ? QString() : QStringLiteral("; ") + keeps.join(QStringLiteral("; ")));
    }
    }
    return {};
}
