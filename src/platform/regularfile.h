#pragma once

#include <QFile>
#include <QString>

// Opens `file` for reading the file at `path` only when that is a regular file (or a link to one). The
// test is made on the opened descriptor, so a path swapped for a named pipe or a device after any earlier
// look cannot slip through, and the open itself never waits (a named pipe with no writer would hold a
// plain open for ever). False, with `file` closed, otherwise.
bool openRegularFile(QFile& file, const QString& path);
