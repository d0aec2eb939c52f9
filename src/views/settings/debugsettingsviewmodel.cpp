#include "views/settings/debugsettingsviewmodel.h"

#include "core/debuglog.h"
#include "core/pathtext.h"
#include "platform/settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

DebugSettingsViewModel::DebugSettingsViewModel(Settings& settings, std::chrono::milliseconds confirmationDuration,
                                               QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    m_confirmationTimer.setSingleShot(true);
    m_confirmationTimer.setInterval(confirmationDuration);
    connect(&m_confirmationTimer, &QTimer::timeout, this, [this] {
        m_showResetConfirmation = false;
        Q_EMIT showResetConfirmationChanged();
    });
}

void DebugSettingsViewModel::reset()
{
    m_settings.setHasCompletedOnboarding(false);
    m_confirmationTimer.start();
    if (!m_showResetConfirmation) {
        m_showResetConfirmation = true;
        Q_EMIT showResetConfirmationChanged();
    }
}

QString DebugSettingsViewModel::logPath() const
{
    return debugLogPath();
}

QString DebugSettingsViewModel::logPathText() const
{
    return abbreviatingHome(logPath(), QDir::homePath());
}

void DebugSettingsViewModel::openLog() const
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(logPath()));
}
