#pragma once

#include "sessions/recentprojects.h"
#include "sessions/sessionstore.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What the session browser's rows and the resume screen show of a stored session.
struct PastSessionSummary {
    Q_GADGET
    QML_VALUE_TYPE(pastSessionSummary)
    Q_PROPERTY(QString sessionID MEMBER sessionID)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString agentSymbol MEMBER agentSymbol)
    Q_PROPERTY(QString age MEMBER age)
    Q_PROPERTY(QString branch MEMBER branch)
    Q_PROPERTY(QString prompt MEMBER prompt)
    // The prompt as a screen reader says it, without the markdown around it.
    Q_PROPERTY(QString spokenPrompt READ spokenPrompt)
    Q_PROPERTY(bool hasDirectory MEMBER hasDirectory)

public:
    // How the lines of a prompt are trimmed before they are joined: the rows trim spaces and tabs, the
    // resume screen every kind of white space.
    enum class LineTrim { spacesAndTabs, whiteSpace };

    QString sessionID;
    QString title;        // the project's name, else the first 8 characters of the id
    QString agentSymbol;
    QString age;          // "just now", "5m ago", ...
    QString branch;       // empty: none recorded
    QString prompt;       // one paragraph; empty: nothing to show
    bool hasDirectory = false;

    QString spokenPrompt() const;

    static PastSessionSummary of(const SessionSearchResult& result, const QDateTime& now, LineTrim trim);

    friend bool operator==(const PastSessionSummary&, const PastSessionSummary&) = default;
};

// The project's name, else the first 8 characters of the session's id.
QString sessionTitle(const TovSession& session);
// The result's snippet when it has one (even an empty one), else the session's last prompt, without system
// tags, its lines trimmed, empty lines dropped, and the rest joined into one paragraph: after a line that
// ends a sentence by a space, else by " · "; none when that leaves nothing.
std::optional<QString> promptSummary(const SessionSearchResult& result, PastSessionSummary::LineTrim trim);
// The project a past session ran in, for its page or a launch: its working directory, named as the
// agent names its transcript folders. The session must have a working directory.
RecentProject projectForSession(const TovSession& session);
