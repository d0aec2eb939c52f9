/*
 * Lookups built on the virtual runningApplications() listing, plus one platform instance shared
 * for the whole run.
 */
#include "platform/runningapplications.h"

QList<RunningApplications::Application> RunningApplications::applicationsWithBundleIdentifier(const QString& bundleIdentifier) const
{
    QList<Application> found;
    for (const Application& application : runningApplications()) {
        if (application.bundleIdentifier == bundleIdentifier)
            found << application;
    }
    return found;
}

QStringList RunningApplications::localizedNames() const
{
    QStringList names;
    for (const Application& application : runningApplications()) {
        if (!application.localizedName.isEmpty())
            names << application.localizedName;
    }
    return names;
}

RunningApplications& RunningApplications::system()
{
    // Created by createSystem on the first call only; a function-local static is initialised once
    // even when first calls race, and the instance lives until the program exits.
    static const std::unique_ptr<RunningApplications> instance = createSystem();
    return *instance;
}
