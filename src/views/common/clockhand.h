#pragma once

#include <QMetaObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// A mark's reading of the shared animation clock, for QML: while `running`, the clock ticks and `time`
// follows it; stopped, the mark keeps its last pose and costs nothing. A mark binds its pose to `time`
// (rotation: hand.time % 3000 * 0.12) and `running` to whether it is seen: shown, on screen, on a window
// that is neither hidden nor minimised.
class ClockHand : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY runningChanged)
    // Milliseconds on the shared clock.
    Q_PROPERTY(double time READ time NOTIFY timeChanged)

public:
    explicit ClockHand(QObject* parent = nullptr);
    ~ClockHand() override;

    bool isRunning() const { return m_running; }
    void setRunning(bool running);
    double time() const { return m_time; }

Q_SIGNALS:
    void runningChanged();
    void timeChanged();

private:
    void follow();

    bool m_running = false;
    double m_time = 0;
    QMetaObject::Connection m_tick;
};
