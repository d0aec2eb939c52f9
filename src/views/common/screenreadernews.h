#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// What a screen item tells a screen reader that Qt Quick does not tell by itself: that an entry reached
// with the arrows in a list whose owner keeps the keys (a pop-up menu under its button) now stands for the
// keyboard, and that an alert or notice which was already on screen has just come before the user (its
// window came to the front). A reader hears the first as the keyboard moving to the entry, the second as
// the alert appearing. Nothing is sent while no reader listens. Main thread only.
class ScreenReaderNews : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ScreenReaderNews(QObject* parent = nullptr);

    // The item now stands for the keyboard, as if it had it.
    Q_INVOKABLE static void focusMovedTo(QQuickItem* item);
    // The item has just come before the user.
    Q_INVOKABLE static void shown(QQuickItem* item);
};
