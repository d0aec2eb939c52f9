/*
 * Checks whether a tmux pane or kitty window holds an agent by comparing two sides built here.
 * agent() reads the agent's ancestry and terminal from ProcessInfo, and tmuxPane() and
 * kittyWindow() turn the terminal's own listing into a Holder. verdict() then compares them, from
 * the widest test to the narrowest, so the first test that fails names the result. The listings
 * are passed in as text: tmuxPane() expects lines printed with tmuxPaneFormat().
 */
#include "control/terminalproof.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

std::optional<TerminalProof::Agent> TerminalProof::agent(qint64 pid)
{
    const std::optional<ProcessInfo::TerminalPlace> place = ProcessInfo::terminalPlace(pid);
    const QList<qint64> lineage = ProcessInfo::lineage(pid);
    // Both parts are needed: without a lineage no holder could be found above the agent, and
    // without a place its terminal cannot be compared.
    if (!place || lineage.isEmpty())
        return std::nullopt;
    return Agent{pid, lineage, *place};
}

QString TerminalProof::tmuxPaneFormat()
{
    // The field order here is what tmuxPane() reads by position: the id is field 0 and the mode's
    // name is field 4.
    return QStringLiteral("#{pane_id} #{pane_pid} #{pane_tty} #{pane_in_mode} #{pane_mode}");
}

std::optional<TerminalProof::Holder> TerminalProof::tmuxPane(const QByteArray& panes, const QString& paneID)
{
    for (const QByteArray& line : panes.split('\n')) {
        // The mode's name is empty out of a mode.
        const QList<QByteArray> fields = line.split(' ');
        // Lines for other panes and malformed lines are skipped, so one bad line does not hide the
        // pane that was asked for.
        if (fields.size() != 5 || QString::fromUtf8(fields[0]) != paneID)
            continue;
        bool ok = false;
        const qint64 pid = fields[1].toLongLong(&ok);
        // A line with the right id but an unreadable pid or in-mode flag ends the look-up with
        // none. Later lines are not tried.
        if (!ok || pid < 1 || (fields[3] != "0" && fields[3] != "1"))
            return std::nullopt;
        QString mode;
        if (fields[3] == "1")
            mode = fields[4].isEmpty() ? QStringLiteral("a mode") : QString::fromUtf8(fields[4]);
        // tmux names no processes in front, so verdict() relies only on the agent's own place for
        // the front test.
        return Holder{pid, ProcessInfo::terminalNumber(QString::fromUtf8(fields[2])), std::nullopt, mode};
    }
    return std::nullopt;
}

std::optional<TerminalProof::Holder> TerminalProof::kittyWindow(const QString& windows, const QString& windowID)
{
    bool numeric = false;
    const qint64 id = windowID.toLongLong(&numeric);
    // A non-numeric id can match no window, so the JSON is not parsed.
    if (!numeric)
        return std::nullopt;
    // Text that is not a JSON array parses to an empty array, which yields none.
    for (const QJsonValue& osWindow : QJsonDocument::fromJson(windows.toUtf8()).array()) {
        for (const QJsonValue& tab : osWindow[QLatin1String("tabs")].toArray()) {
            for (const QJsonValue& window : tab[QLatin1String("windows")].toArray()) {
                if (window[QLatin1String("id")].toInteger(-1) != id)
                    continue;
                const qint64 pid = window[QLatin1String("pid")].toInteger(0);
                if (pid < 1)
                    return std::nullopt;
                QList<qint64> foreground;
                for (const QJsonValue& process : window[QLatin1String("foreground_processes")].toArray())
                    foreground << process[QLatin1String("pid")].toInteger(0);
                // kitty names no terminal device: the window's own process holds it as its terminal.
                const std::optional<ProcessInfo::TerminalPlace> place = ProcessInfo::terminalPlace(pid);
                // A terminal number of 0 is taken as no terminal.
                return Holder{pid, place && place->terminal != 0 ? std::optional(place->terminal) : std::nullopt,
                              foreground};
            }
        }
    }
    return std::nullopt;
}

TerminalProof::Verdict TerminalProof::verdict(const Agent& agent, const Holder& holder)
{
    // The lineage starts with the agent itself, so a holder whose pid is the agent's own also
    // passes.
    if (!agent.lineage.contains(holder.pid))
        return Verdict::elsewhere;
    if (agent.place.terminal == 0)
        return Verdict::noTerminal;
    // A holder with no terminal never equals the agent's nonzero terminal, so it counts as another
    // terminal.
    if (holder.terminal != agent.place.terminal)
        return Verdict::otherTerminal;
    // The holder's list is checked only when the terminal named one; otherwise the agent's own
    // place decides.
    if (!agent.place.inForeground() || (holder.foreground && !holder.foreground->contains(agent.pid)))
        return Verdict::notInFront;
    return Verdict::holds;
}
