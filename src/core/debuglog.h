#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>

// The debug log, debug.log in Tov's data folder, and its two writers. Both are callable from any thread,
// never fail towards the caller, and write whole lines under one lock, so that lines never interleave.
// The file is readable by its owner only (it records text typed into sessions), and it cannot grow
// without end: a line that would take it past `debugLogSizeLimit` first moves it to debug.log.1
// (replacing the older one there) and starts it anew. Tov writes its log only into a file it made: what it
// finds at its path and cannot use as its log (a named pipe, a device, a folder, a symbolic link to anything
// at all, a file with a second name elsewhere (a hard link), another user's file, or a file far larger than
// Tov lets the log grow) is moved aside when Tov opens the log (debug.log.unusable-<time>; the other file,
// its text and its mode, stay as they were), a new log begins, and the user is told (UserNotices); nothing
// there is read, written through or waited for. A log removed, moved away or replaced while Tov runs (its
// folder with it, which Tov makes again) is opened anew at its path before the next line. A line the data folder
// refuses (full, read-only) leaves the file as it was and waits in memory with the lines after it (the
// newest 256 KiB; a line says how many older ones were lost), to be written before the next line that can
// be; the user is told once.

// The most bytes debug.log holds; debug.log.1 holds at most as many more.
constexpr qint64 debugLogSizeLimit = 4 * 1024 * 1024;
// The most characters of one message; a longer one is cut and says how much was left out.
constexpr qsizetype debugLogMessageLimit = 4096;
// The most characters of a value from outside (a rejected value, a path from an event) within a message.
constexpr qsizetype debugLogValueLimit = 200;

// The value cut to debugLogValueLimit characters, with "…" where it was cut.
QString loggedValue(const QString& value);

// The services' writer: appends "[<UTC ISO 8601 stamp>] <message>\n".
void debugLog(const QString& message);

// The application delegate's writer: appends "[<UTC date> +0000] <message>\n". The first call of the
// process first trims the file to its last 5000 newline-separated pieces.
void appendDebugLog(const QString& message);

// The line debugLog writes for the message at that time: "[2026-03-01T09:05:07Z] message\n" in UTF-8,
// stamped in UTC to the second whatever the local time zone; the message is kept unchanged up to
// debugLogMessageLimit characters.
QByteArray debugLogLine(const QString& message, const QDateTime& time);

// The stamp appendDebugLog writes: "2024-05-01 12:00:00 +0000".
QString appendDebugLogStamp(const QDateTime& time);

// The trim of appendDebugLog's first call, on any file: false when the file was left as it was. Only a
// regular file (not a link) of at most debugLogSizeLimit bytes is read; any other is left as it is, and so
// is one whose trimmed text cannot be written whole.
bool trimDebugLog(const QString& path);

// The log file, fixed by the first call in this process (tests set XDG_DATA_HOME before anything logs).
QString debugLogPath();
// Where the log's older lines go when it rolls over: debug.log.1 beside it.
QString olderDebugLogPath();

// The one lock every writer of debug.log holds while it writes.
QMutex& debugLogMutex();
