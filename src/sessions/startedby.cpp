/*
 * Walks the agent's process lineage outward from its parent. It returns the session of the first
 * listed agent whose pid is that ancestor and whose recorded start time is within the tolerance of
 * the ancestor's current start time; meeting the agent's own pid again stops the walk.
 */
#include "sessions/startedby.h"

#include <cmath>

std::optional<QString> StartedBy::startingSession(const QList<qint64>& lineage, const QList<Agent>& agents,
                                                  const StartTime& startTime)
{
    if (lineage.isEmpty())
        return std::nullopt;
    const qint64 own = lineage.first();
    for (qsizetype at = 1; at < lineage.size(); ++at) {
        const qint64 ancestor = lineage.at(at);
        if (ancestor == own)
            break;
        std::optional<double> started;
        bool read = false;
        for (const Agent& agent : agents) {
            if (agent.pid != ancestor)
                continue;
            // Read once per ancestor, and only for one a session names.
            if (!read) {
                // Without a start-time reader no ancestor can be proven to be the recorded
                // process, so no agent matches.
                started = startTime ? startTime(ancestor) : std::nullopt;
                read = true;
            }
            if (started && std::abs(*started - agent.startTime) < startTimeTolerance)
                return agent.sessionID;
        }
    }
    return std::nullopt;
}
