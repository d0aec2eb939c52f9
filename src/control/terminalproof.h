#pragma once

#include "platform/processinfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Whether a tmux pane or a kitty window holds a session's agent, proven by processes rather than by the
// variables the agent inherited: `kitty &` run from a tmux pane keeps TMUX_PANE, an xterm started from
// kitty keeps KITTY_WINDOW_ID, and a `claude -p` run by an agent's Bash tool has its parent's. A pane or
// window holds the agent when the agent runs below the process the terminal started there, on that
// terminal, in the process group in front on it: the group that reads the keys typed into it. Claude Code
// runs its Bash tool's commands in a session of their own with no terminal, so an agent they start is never
// in front anywhere.
namespace TerminalProof {

// The agent as it stands when the user acts.
struct Agent {
    qint64 pid = 0;
    QList<qint64> lineage;               // the agent, then its ancestors
    ProcessInfo::TerminalPlace place;
};
// From /proc; none for a process that is gone.
std::optional<Agent> agent(qint64 pid);

// A tmux pane or kitty window, as its terminal tells of it.
struct Holder {
    qint64 pid = 0;                            // the process the terminal started in it
    std::optional<quint64> terminal;           // its terminal's number, as ProcessInfo gives it
    std::optional<QList<qint64>> foreground;   // the processes in front on it, where the terminal names them
    // The mode the terminal shows over the process, which takes the keys typed into it ("copy-mode": tmux's
    // own view of the scrollback, where the user scrolled back); empty when keys reach the process.
    QString mode;
};

// The format given to `tmux list-panes -F`: the pane's id, its process, its terminal's device, whether it is
// in a mode and which.
QString tmuxPaneFormat();
// The pane with that id in the output of `tmux list-panes -F <tmuxPaneFormat()>`.
std::optional<Holder> tmuxPane(const QByteArray& panes, const QString& paneID);
// The window with that id in kitty's answer to `ls` (its JSON text).
std::optional<Holder> kittyWindow(const QString& windows, const QString& windowID);

enum class Verdict {
    holds,
    elsewhere,       // the agent runs outside the process tree of the pane or window
    noTerminal,      // the agent has no terminal: another program started it
    otherTerminal,   // it runs below the pane or window, on another terminal (one started from there)
    notInFront,      // another program (a shell, a suspended job's parent) reads the keys
};
Verdict verdict(const Agent& agent, const Holder& holder);

} // namespace TerminalProof
