#include "views/common/permissionanswers.h"

QString permissionAnswerDescription(PermissionAnswer answer, const QString& session, const QString& request,
                                    const QStringList& keeps)
{
    const QString what = request.isEmpty() ? QStringLiteral("the request of ") + session
                                           : request + QStringLiteral(" for ") + session;
    switch (answer) {
    case PermissionAnswer::allow: return QStringLiteral("Allow ") + what;
    case PermissionAnswer::deny: return QStringLiteral("Deny ") + what;
    case PermissionAnswer::denyAndStop: return QStringLiteral("Deny ") + what + QStringLiteral(" and stop its turn");
    case PermissionAnswer::alwaysAllow:
        return QStringLiteral("Always allow ") + what + (keeps.isEmpty() ? QString() : QStringLiteral("; ") + keeps.join(QStringLiteral("; ")));
    }
    return {};
}
