#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// What Tov reads from /proc of another process: its parent, its place among terminals, and a variable of
// the environment it started with. Callable from any thread; a process that is gone, or that cannot be
// read, gives none.
namespace ProcessInfo {

// The id of the process's parent; none for the first process and for a process that is gone.
std::optional<qint64> parentID(qint64 pid);

// The process and its ancestors, the process first, up to the first process or `limit` of them; empty
// for a process that is gone.
QList<qint64> lineage(qint64 pid, int limit = 64);

// Where a process stands on its terminal, as the kernel keeps it (/proc/PID/stat).
struct TerminalPlace {
    qint64 processGroup = 0;
    quint64 terminal = 0;          // the kernel's number of its controlling terminal; 0 for none
    qint64 foregroundGroup = -1;   // the process group in front on that terminal; -1 for none
    // Whether the process belongs to the group that reads the terminal's keys.
    bool inForeground() const { return terminal != 0 && foregroundGroup > 0 && foregroundGroup == processGroup; }
};
std::optional<TerminalPlace> terminalPlace(qint64 pid);

// The kernel's number of the terminal device at the path ("/dev/pts/3"), in the form terminalPlace gives
// it; none when the path names no character device.
std::optional<quint64> terminalNumber(const QString& devicePath);

// The value of the variable in the environment the process started with; none when the process belongs
// to another user (whose environment is not Tov's to read, also when Tov runs as root), is gone, or has
// no such variable.
std::optional<QByteArray> environmentValue(qint64 pid, const QByteArray& name);

} // namespace ProcessInfo
