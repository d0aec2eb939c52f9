#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>

// Appends "[<UTC ISO 8601 stamp>] <message>\n" to debug.log in Tov's data folder. Callable from any
// thread; never fails towards the caller.
void debugLog(const QString& message);

// The line debugLog writes for the message at that time: "[2026-03-01T09:05:07Z] message\n" in UTF-8,
// stamped in UTC to the second whatever the local time zone; the message is kept unchanged.
QByteArray debugLogLine(const QString& message, const QDateTime& time);

// The log file, fixed by the first call in this process (tests set XDG_DATA_HOME before anything logs).
QString debugLogPath();

// The one lock every writer of debug.log holds while it writes, so that lines never interleave.
QMutex& debugLogMutex();
