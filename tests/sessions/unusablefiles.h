#pragma once

// Files Tov may find where its own should be, as a crash, a restore from a backup, another program or a
// hook event can leave them, made at a path for a test; and what is at a path, told so that a file moved
// aside can be compared with what it was, byte for byte.

#include "sessions/sessionstore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <memory>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unusable {

// What is at the path, as text that tells two apart: "none", "file <sha-256 of the bytes> <size>" (for a
// large file its inode, size and modification time), "named pipe", "link to <target>", "folder: <names
// within>"; links are told, never followed.
inline QString shapeOf(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(encoded.constData(), &status) != 0)
        return QStringLiteral("none");
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("named pipe");
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("folder: ") + QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u',');
    // A large file (gigabytes of holes) is told by its inode, size and time of its last change: a file moved
    // keeps all three, and a byte written changes the time.
    if (status.st_size > 16 * 1024 * 1024)
        return QStringLiteral("file %1:%2 %3 %4.%5")
            .arg(status.st_dev).arg(status.st_ino).arg(status.st_size).arg(status.st_mtim.tv_sec).arg(status.st_mtim.tv_nsec);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QStringLiteral("file %1 %2").arg(QString::fromLatin1(hash.result().toHex())).arg(status.st_size);
}

// Puts at the path (its folder made) what a test names: "folder" (a file inside it), "pipe" (a named pipe),
// "zero" (a link to /dev/zero), "dangling link", or "holes": `start` followed by holes up to `size` bytes
// (costing no disk).
inline bool make(const QString& path, const QString& kind, qint64 size = 0, const QByteArray& start = {})
{
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray encoded = QFile::encodeName(path);
    if (kind == QLatin1String("folder")) {
        QFile inside(path + QStringLiteral("/inside"));
        return QDir().mkpath(path) && inside.open(QIODevice::WriteOnly);
    }
    if (kind == QLatin1String("pipe"))
        return ::mkfifo(encoded.constData(), 0600) == 0;
    if (kind == QLatin1String("zero"))
        return QFile::link(QStringLiteral("/dev/zero"), path);
    if (kind == QLatin1String("dangling link"))
        return QFile::link(path + QStringLiteral(".gone"), path);
    QFile file(path);
    return kind == QLatin1String("holes") && file.open(QIODevice::WriteOnly) && file.write(start) == start.size()
           && file.resize(size);
}

// A database of Tov's holding sessions of these ids, closed, its log copied back into it.
inline bool writeTovDatabase(const QString& path, const QStringList& ids)
{
    SessionStore store(path);
    store.open();
    for (const QString& id : ids) {
        TovSession session(TovSessionRecord{.id = id,
                                            .state = SessionState::ready,
                                            .lastUpdated = QDateTime::currentDateTimeUtc(),
                                            .startedAt = QDateTime::currentDateTimeUtc(),
                                            .projectName = QStringLiteral("project-") + id,
                                            .cwd = QStringLiteral("/home/dev/") + id,
                                            .lastPrompt = QStringLiteral("prompt of ") + id});
        store.save(session);
        store.updateSearchIndex(id, QStringLiteral("prompt of ") + id, QStringLiteral("Bash Edit"), std::nullopt);
    }
    store.close();
    return QFile::exists(path) && !QFile::exists(path + QStringLiteral("-wal"));
}

// Runs SQL on a connection to `path`; with `keepLog`, the log's pages are not copied back at the end, and
// `copyLogTo` gets the log as it stands before the connection closes.
inline bool runSql(const QString& path, const char* sql, const QString& copyLogTo = {})
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK
              && sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;", nullptr, nullptr, nullptr)
                     == SQLITE_OK
              && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok && !copyLogTo.isEmpty()) {
        QFile::remove(copyLogTo);
        ok = QFile::copy(path + QStringLiteral("-wal"), copyLogTo);
    }
    sqlite3_close(db);
    return ok;
}

// Another program's database in write-ahead logging, its log (not yet copied back) put at `walPath`, as a
// restore of tov.db from a backup can leave another log beside it.
inline bool writeForeignLog(const QString& walPath)
{
    const QString other = QFileInfo(walPath).absolutePath() + QStringLiteral("/other-program.db");
    const bool ok = runSql(other,
                           "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);"
                           "INSERT INTO notes (text) VALUES ('one'), ('two'), ('three');",
                           walPath);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(other + suffix);
    return ok;
}

// `size` bytes that are not a database, the same at every run.
inline bool writeGarbage(const QString& path, qint64 size)
{
    QRandomGenerator random(43);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == size;
}

// A database of Tov's with three sessions, cut to its first half, as a full disk or a copy cut short leaves it.
inline bool writeTruncatedDatabase(const QString& path)
{
    return writeTovDatabase(path, {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")})
           && QFile::resize(path, QFileInfo(path).size() / 2);
}

} // namespace unusable
