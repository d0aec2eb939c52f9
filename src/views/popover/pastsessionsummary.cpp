#include "views/popover/pastsessionsummary.h"

#include "sessions/transcriptparser.h"
#include "views/chat/launchoptionpresentation.h"

#include <QRegularExpression>

QString sessionTitle(const TovSession& session)
{
    return session.projectName().value_or(session.id().left(8));
}

std::optional<QString> promptSummary(const SessionSearchResult& result, PastSessionSummary::LineTrim trim)
{
    const std::optional<QString>& source = result.snippet ? result.snippet : result.session->lastPrompt();
    if (!source)
        return std::nullopt;
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    QStringList lines;
    for (const QString& line : stripSystemTags(*source).split(lineBreak)) {
        const QString trimmed =
            trim == PastSessionSummary::LineTrim::whiteSpace ? line.trimmed() : trimmedSpacesAndTabs(line);
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(u' ');
}

RecentProject projectForSession(const TovSession& session)
{
    const QString path = session.cwd().value_or(QString());
    return {QString(path).replace(u'/', u'-'), path, sessionTitle(session), session.lastUpdated(), {}};
}

PastSessionSummary PastSessionSummary::of(const SessionSearchResult& result, const QDateTime& now, LineTrim trim)
{
    const TovSession& session = *result.session;
    return {session.id(),
            sessionTitle(session),
            agentToolSymbolName(session.agentTool()),
            TovSession::timeAgoText(session.lastUpdated(), now),
            session.gitBranch().value_or(QString()),
            promptSummary(result, trim).value_or(QString()),
            session.cwd().has_value()};
}
