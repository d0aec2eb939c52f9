#pragma once

#include "platform/privatexdisplay.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// Presses keys on the X display as a user does, into the window the window manager focused: xdotool's
// names, one after the other ("Tab", "shift+Tab ctrl+w"). This process's event loop turns while they go,
// so that its own windows get them too.
inline void pressKeysOn(const PrivateXDisplay& x, const QString& keys)
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.name()));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"),
                  QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys.split(u' '));
    QVERIFY(QTest::qWaitFor([&xdotool] { return xdotool.state() == QProcess::NotRunning; }, 10'000));
    QCOMPARE(xdotool.exitCode(), 0);
}
