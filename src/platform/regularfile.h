#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Opens `file` for reading the file at `path` only when that is a regular file (or a link to one). The
// test is made on the opened descriptor, so a path swapped for a named pipe or a device after any earlier
// look cannot slip through, and the open itself never waits (a named pipe with no writer would hold a
// plain open for ever). False, with `file` closed, otherwise.
bool openRegularFile(QFile& file, const QString& path);

// What readRegularFile found at a path.
struct RegularFileContents {
    enum class Status { read, missing, refused };
    Status status = Status::missing;
    QByteArray bytes;  // read: the whole file
    QString problem;   // refused: what is wrong, to follow the file's name ("a named pipe, not a regular file")
};

// Reads the whole file at `path` when it is a regular file (or a link to one) of at most `limit` bytes,
// opened as openRegularFile opens it: a named pipe or a device there is refused without waiting or
// reading, and a file over the limit without reading it (or, should it grow meanwhile, once one byte past
// the limit has come). Missing only when nothing is at the path.
RegularFileContents readRegularFile(const QString& path, qint64 limit);
