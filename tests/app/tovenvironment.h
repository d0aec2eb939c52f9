#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sqlite3.h>

// The environment of a tov executable a test starts: headless, in a home of its own (its data folder
// "data/Tov" there), and off the shared test bus, where another test's notification server answers what
// it is shown.
inline QProcessEnvironment tovEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

// The status its database holds for the first session, read as another process would while that tov runs
// or after it was killed; empty when there is none.
inline QString storedSessionStatus(const QString& database)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    QString status;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT status FROM sessions", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        status = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return status;
}
