/*
 * Builds the About tab's version line from the two strings the build defines for this file, a
 * missing or empty one showing as "?". It answers the update note only while an updater is held,
 * and passes quitting on to the function given at construction.
 */
#include "views/settings/aboutsettingsviewmodel.h"

#include "platform/updater.h"

// The build sets both for this file alone, so that a new build number rebuilds nothing else.
#ifndef TOV_VERSION
#define TOV_VERSION ""
#endif
#ifndef TOV_BUILD_NUMBER
#define TOV_BUILD_NUMBER ""
#endif

namespace {

// Turns a build-defined string into a value. An empty string, which is also what an undefined
// macro gives through the defaults above, becomes nullopt.
std::optional<QString> configured(const char* value)
{
    const QString text = QString::fromUtf8(value);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

AboutSettingsViewModel::AboutSettingsViewModel(Updater* updater, std::function<void()> quit, QObject* parent)
    : QObject(parent)
    , m_updater(updater)
    , m_quit(std::move(quit))
{
}

QString AboutSettingsViewModel::versionText() const
{
    return versionText(shortVersion(), buildNumber());
}

QString AboutSettingsViewModel::versionText(const std::optional<QString>& shortVersion,
                                            const std::optional<QString>& build)
{
    const auto shown = [](const std::optional<QString>& value) {
        // A value that is present but empty also shows as "?": with no version and build "812" the
        // text is "v? (812)".
        return value && !value->isEmpty() ? *value : QStringLiteral("?");
    };
    return QStringLiteral("v") + shown(shortVersion) + QStringLiteral(" (") + shown(build) + QLatin1Char(')');
}

std::optional<QString> AboutSettingsViewModel::shortVersion()
{
    return configured(TOV_VERSION);
}

std::optional<QString> AboutSettingsViewModel::buildNumber()
{
    return configured(TOV_BUILD_NUMBER);
}

QString AboutSettingsViewModel::updateNote() const
{
    // m_updater is a QPointer, so an updater deleted since construction gives the empty note, as a
    // null one does.
    return m_updater ? Updater::howUpdatesArrive() : QString();
}

void AboutSettingsViewModel::quit()
{
    // An empty function is skipped, so quitting then does nothing.
    if (m_quit)
        m_quit();
}
