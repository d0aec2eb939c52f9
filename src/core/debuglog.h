#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>

// The debug log, debug.log in Tov's data folder, and its two writers. Both are callable from any thread,
// never fail towards the caller, and write whole lines under one lock, so that lines never interleave.

// The services' writer: appends "[<UTC ISO 8601 stamp>] <message>\n".
void debugLog(const QString& message);

// The application delegate's writer: appends "[<UTC date> +0000] <message>\n". The first call of the
// process first trims the file to its last 5000 newline-separated pieces.
void appendDebugLog(const QString& message);

// The line debugLog writes for the message at that time: "[2026-03-01T09:05:07Z] message\n" in UTF-8,
// stamped in UTC to the second whatever the local time zone; the message is kept unchanged.
QByteArray debugLogLine(const QString& message, const QDateTime& time);

// The stamp appendDebugLog writes: "2024-05-01 12:00:00 +0000".
QString appendDebugLogStamp(const QDateTime& time);

// The trim of appendDebugLog's first call, on any file: false when the file was left as it was.
bool trimDebugLog(const QString& path);

// The log file, fixed by the first call in this process (tests set XDG_DATA_HOME before anything logs).
QString debugLogPath();

// The one lock every writer of debug.log holds while it writes.
QMutex& debugLogMutex();
