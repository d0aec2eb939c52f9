/*
 * Turns a stored session into what the browser's rows and the resume screen show.
 * PastSessionSummary::of takes the id, title, agent symbol, age and branch from the result's
 * session, and takes the prompt from promptSummary, which joins the snippet or last prompt into
 * one paragraph. projectForSession builds a RecentProject from a session's working directory.
 */
#include "views/popover/pastsessionsummary.h"

#include "sessions/transcriptparser.h"
#include "views/chat/launchoptionpresentation.h"
#include "views/chat/spokentext.h"

#include <QRegularExpression>

QString sessionTitle(const TovSession& session)
{
    // An id shorter than 8 characters is used whole.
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
    // A line that ends a sentence goes on after a space; one that does not (an index holds a session's
    // prompts a line each) is kept apart from the next by a dot, so two prompts never read as one.
    QString joined = lines.first();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        static const QStringView sentenceEnds = u".!?:;,";
        // The test reads the last character of the text so far, which is the previous line's end:
        // "Fix it." then "run tests" gives "Fix it. run tests", and "fix build" then "add tests"
        // gives "fix build · add tests".
        joined += sentenceEnds.contains(joined.back()) ? QStringLiteral(" ") : QStringLiteral(" \u00B7 ");
        joined += lines[i];
    }
    return joined;
}

RecentProject projectForSession(const TovSession& session)
{
    const QString path = session.cwd().value_or(QString());
    // Every '/' becomes '-', so "/home/u/app" gets the id "-home-u-app"; a session without a
    // working directory gets an empty id and an empty path.
    return {QString(path).replace(u'/', u'-'), path, sessionTitle(session), session.lastUpdated(), {}};
}

QString PastSessionSummary::spokenPrompt() const
{
    return spokenText(prompt);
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
