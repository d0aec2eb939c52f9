#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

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

// "a named pipe", "a folder", "a character device", ... for what is at `path` once links are followed; empty
// for a regular file and for nothing at all.
QString specialFileKind(const QString& path);

// What setAside did.
struct SetAside {
    QString keptAs;   // the new path of `path` itself; empty when nothing was moved
    QString problem;  // why nothing (or not everything) was moved
};

// Moves what is at `path` out of the way, whatever it is (a file, a folder, a named pipe; a link is moved
// itself, never what it points to), together with the companions that exist beside it (`path` + each
// suffix, as "-wal" and "-shm" beside a database), nothing read and nothing deleted. The new names stand in
// the same folder: `path` + "." + `label` + "-" + the local time (20260301-090507), a number added should
// that name be taken ("-2", "-3"), each companion's suffix after it. Nothing that exists is ever replaced.
SetAside setAside(const QString& path, const QString& label, const QStringList& companionSuffixes = {},
                  const QDateTime& time = QDateTime::currentDateTime());

// Which file a name stands for: two names of one file share its device and inode.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file at the path (encoded as QFile::encodeName does), links followed; none when nothing is there. One
// stat: cheap enough to ask before every write whether the path still names the file open.
std::optional<FileIdentity> fileIdentity(const QByteArray& encodedPath);
