#pragma once

#include <QObject>
#include <QString>

// The software-update controller's updater. Tov on Linux arrives through the system's packages or a
// build from source, so this updater makes no network call and offers no check for updates: the screens
// say how updates arrive instead.
class Updater : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void start();
    bool isStarted() const { return m_started; }

    // "Tovarine does not update itself on Linux": the tray menu's entry, which cannot be chosen.
    static QString doesNotUpdateItself();
    // That, and how new versions arrive: the About tab's note.
    static QString howUpdatesArrive();

private:
    bool m_started = false;
};
