#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The environment of a tov that a user starts on an X desktop (the display named), in a home of its own
// that setup has been through, on the session bus, with nothing that forces accessibility on: a screen
// reader is answered because the desktop says one runs.
inline QProcessEnvironment desktopTovEnvironment(const QTemporaryDir& home, const QByteArray& display)
{
    QDir().mkpath(home.filePath(QStringLiteral("config/Tov")));
    QFile defaults(home.filePath(QStringLiteral("config/Tov/defaults.json")));
    if (!defaults.exists() && defaults.open(QIODevice::WriteOnly))
        defaults.write(R"({"hasCompletedOnboarding": true})");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* forcing : {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY", "AT_SPI_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(forcing));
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

// The ids of the sessions its database holds, in order, read as another process reads them while that tov
// runs.
inline QStringList storedSessionIDs(const QString& database)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    QStringList ids;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT id FROM sessions ORDER BY id", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ids;
}

// The sessions its database's search index finds for the words, read as another process would while that
// tov runs.
inline QStringList indexedMatches(const QString& database, const QString& words)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    QStringList ids;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT session_id FROM session_search WHERE session_search MATCH ?", -1, &statement,
                              nullptr) == SQLITE_OK) {
        const QByteArray query = words.toUtf8();
        sqlite3_bind_text(statement, 1, query.constData(), int(query.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ids;
}

// A port nobody listens on right now.
inline quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Stops a program the test started (a tov, a terminal), by its PID, and lets it go: asked to quit first, as
// the desktop asks it (tov saves what it holds, which a loaded machine can take a while to do), killed when
// it does not.
inline void stopProcess(std::unique_ptr<QProcess>& tov)
{
    if (tov && tov->state() != QProcess::NotRunning) {
        tov->terminate();
        if (!tov->waitForFinished(20'000))
            tov->kill();
        tov->waitForFinished();
    }
    tov.reset();
}

// Starts the tov executable on a free port (0, or the port given), its output forwarded, in the environment
// given (whose XDG_DATA_HOME is the home's "data"), and returns the port it listens on, read from its debug
// log; 0 when it did not come up within 60 s (a loaded machine can take long to start it). Started again in
// the same home, it waits for the new run's line.
inline quint16 startTovProcess(QProcess& tov, const QTemporaryDir& home, const QProcessEnvironment& environment,
                               quint16 port = 0)
{
    tov.setProcessEnvironment(environment);
    tov.setProcessChannelMode(QProcess::ForwardedChannels);
    tov.start(QStringLiteral(TOV_BIN_DIR "/tov"), {QStringLiteral("--port"), QString::number(port)});
    if (!tov.waitForStarted())
        return 0;
    const QString logPath = home.filePath(QStringLiteral("data/Tov/debug.log"));
    const QRegularExpression listening(QStringLiteral("HTTPHookServer: listening on port (\\d+)"));
    QRegularExpressionMatch match;
    QDeadlineTimer deadline(60'000);
    while (!deadline.hasExpired()) {
        QFile file(logPath);
        const QString log = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        // The last listening line: a restarted tov appends to the same log.
        QRegularExpressionMatchIterator lines = listening.globalMatch(log);
        int seen = 0;
        while (lines.hasNext()) {
            match = lines.next();
            ++seen;
        }
        if (seen > tov.property("listeningLinesBefore").toInt()) {
            tov.setProperty("listeningLinesBefore", seen);
            return quint16(match.captured(1).toUInt());
        }
        QTest::qWait(50);
    }
    return 0;
}
