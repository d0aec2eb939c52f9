#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// The session whose agent started another's: a `claude -p` that an agent's Bash tool runs is a session of
// its own, in the same project folder, naming the same terminal, yet another agent process. Which session
// started it is proven by processes, never by the variables the inner agent inherited (they name its
// parent's terminal and project as well): its agent process descends from the other session's agent
// process.
struct StartingSession {
    QString id;
    // Its name in the list when it was found ("pc"), kept for when it is no longer listed.
    QString title;
    friend bool operator==(const StartingSession&, const StartingSession&) = default;
};

namespace StartedBy {

// A listed session's agent, as its session recorded it.
struct Agent {
    QString sessionID;
    qint64 pid = 0;
    double startTime = 0;
};

// Seconds since 1970 at which the process with that id started; none when none runs.
using StartTime = std::function<std::optional<double>(qint64 pid)>;

// Two start times of one process differ by less than this: a start time is read from clock ticks.
constexpr double startTimeTolerance = 1.0;

// The session whose agent is the nearest of the agent's ancestors; `lineage` is the agent's process and
// then its ancestors (ProcessInfo::lineage). An ancestor counts only while it is still the process the
// session recorded, started when it was (process ids are reused); the agent's own process is no ancestor,
// whichever session names it. None when no agent of `agents` is among its ancestors.
std::optional<QString> startingSession(const QList<qint64>& lineage, const QList<Agent>& agents,
                                       const StartTime& startTime);

} // namespace StartedBy
