#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The applications running on this machine, as far as Tov drives them: terminals and editors, known by
// their bundle identifiers. An application is found, unhidden and activated as a whole; which of its
// windows comes forward is the window system's choice.
class RunningApplications
{
public:
    struct Application {
        QString bundleIdentifier;
        QString localizedName;
        QList<qint64> pids; // every process of the application, ascending
    };

    virtual ~RunningApplications() = default;

    // The running applications this layer recognises, one entry per application.
    virtual QList<Application> runningApplications() const = 0;
    // Brings back the application's minimised or hidden windows; false when there is nothing to do it with.
    virtual bool unhide(const Application& application) = 0;
    // Brings the application to the front; false when no window of it could be activated.
    virtual bool activate(const Application& application) = 0;
    // The process nearest to `pid` on its way up the process tree, itself included, that owns a window: a
    // terminal that runs a shell that runs the agent. It comes as an application of that one process (a
    // recognised application's identifier and name, else its executable's name), for unhide and activate;
    // none when no such process exists or there is no window system to ask.
    virtual std::optional<Application> windowedAncestor(qint64 pid) const = 0;

    QList<Application> applicationsWithBundleIdentifier(const QString& bundleIdentifier) const;
    // The localized names of every running application, in the order listed.
    QStringList localizedNames() const;

    // The platform's own layer, for the whole run.
    static RunningApplications& system();
    static std::unique_ptr<RunningApplications> createSystem();
};
