#pragma once

#include "platform/runningapplications.h"

#include <QByteArray>

// Running applications on Linux: each known application is recognised by the executables of the running
// processes under /proc; its windows are the X11 top-level windows whose _NET_WM_PID is one of its
// processes, and a process owns a window when it is that window's _NET_WM_PID. Activation goes through
// the window manager's _NET_ACTIVE_WINDOW where one supports it; with no window manager the window is
// raised and given the input focus directly. Without an X display (a bare Wayland session) nothing can be
// unhidden or activated.
class LinuxRunningApplications : public RunningApplications
{
public:
    struct KnownApplication {
        QString bundleIdentifier;
        QString localizedName;
        QStringList executableNames;
    };
    // The terminals and editors Tov drives that exist on Linux.
    static const QList<KnownApplication>& knownApplications();

    // The display is an X display name such as ":0"; empty means $DISPLAY.
    explicit LinuxRunningApplications(QByteArray display = {});

    QList<Application> runningApplications() const override;
    bool unhide(const Application& application) override;
    bool activate(const Application& application) override;
    std::optional<Application> windowedAncestor(qint64 pid) const override;

private:
    const QByteArray m_display;
};
