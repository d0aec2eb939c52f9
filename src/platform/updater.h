#pragma once

#include <QObject>
#include <QString>

// The software-update controller's updater. Tov on Linux arrives through the system's packages or a
// build from source, so this updater makes no network call: a check tells the user how updates arrive.
class Updater : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void start();
    bool isStarted() const { return m_started; }

    // Emits updateInformation with howUpdatesArrive().
    void checkForUpdates();
    static QString howUpdatesArrive();

Q_SIGNALS:
    void updateInformation(const QString& text);

private:
    bool m_started = false;
};
