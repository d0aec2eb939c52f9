#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// What Tov reads from /proc of another process: its parent, and a variable of the environment it started
// with. Callable from any thread; a process that is gone, or that cannot be read, gives none.
namespace ProcessInfo {

// The id of the process's parent; none for the first process and for a process that is gone.
std::optional<qint64> parentID(qint64 pid);

// The value of the variable in the environment the process started with; none when the process belongs
// to another user (whose environment is not Tov's to read, also when Tov runs as root), is gone, or has
// no such variable.
std::optional<QByteArray> environmentValue(qint64 pid, const QByteArray& name);

} // namespace ProcessInfo
