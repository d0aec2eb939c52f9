#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>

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
