#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// What saveFile did.
struct FileSave {
    bool saved = false;
    QString problem;  // not saved: why, in the system's words ("No space left on device")
};

// Replaces the file at `path` with `bytes` in one step: a new file is written beside it and renamed over it
// only once every write, the flush and the sync to disk have succeeded. On any failure (a full disk, a
// read-only folder) the new file goes and the old one stays as it was, byte for byte; Qt 6.4's QSaveFile
// alone would rename after a failed flush. A link at the path keeps pointing where it did, and the file it
// points to gets the bytes (dotfile managers keep settings so). An existing file keeps its mode; a new one
// gets `newFilePermissions` before the first byte is written, and so does the file that replaces one with a
// second name elsewhere (a hard link) or of another user, which keeps its text and mode.
FileSave saveFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions newFilePermissions);
