#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Whether the user is working with the keyboard, as the desktop tells focus rings apart: the ring shows
// from the first key pressed, and goes with the next press of a pointer button or touch, so that a window
// opened or a control clicked with the pointer shows no ring on what has the keyboard. The first one made
// watches the application's input; every other reads the same. Main thread only.
class KeyboardUse : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit KeyboardUse(QObject* parent = nullptr);

    bool active() const { return isActive(); }
    void setActive(bool active) { setIsActive(active); }

    static bool isActive();
    // Also for a test or a picture that puts the keyboard on a control without a key.
    static void setIsActive(bool active);

Q_SIGNALS:
    void activeChanged();
};
