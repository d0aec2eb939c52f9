#pragma once

#include <QObject>

// Whether the desktop says that a screen reader, or another assistive technology that reads windows, runs.
// It is followed while Tov runs: a reader the user starts later is news, as is one that stops.
class ScreenReaderState : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False until the desktop has answered, and while it offers no accessibility service at all.
    virtual bool isRunning() const = 0;

Q_SIGNALS:
    void runningChanged(bool running);
};
