/*
 * Backs the Debug tab with two pieces of state that QML reads through change signals. reset clears
 * the onboarding flag in Settings and shows a confirmation that a single-shot timer hides again.
 * openLog hands the log's file URL to the injected opener and turns its answer into a failure
 * text.
 */
#include "views/settings/debugsettingsviewmodel.h"

#include "core/debuglog.h"
#include "core/pathtext.h"
#include "platform/settings.h"
#include "platform/urlopener.h"

#include <QDir>
#include <QUrl>

DebugSettingsViewModel::DebugSettingsViewModel(Settings& settings, std::chrono::milliseconds confirmationDuration,
                                               OpenUrl openUrl, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_openUrl(std::move(openUrl))
{
    m_confirmationTimer.setSingleShot(true);
    m_confirmationTimer.setInterval(confirmationDuration);
    // On timeout the confirmation goes and the reset button returns.
    connect(&m_confirmationTimer, &QTimer::timeout, this, [this] {
        m_showResetConfirmation = false;
        Q_EMIT showResetConfirmationChanged();
    });
}

void DebugSettingsViewModel::reset()
{
    m_settings.setHasCompletedOnboarding(false);
    // Each press restarts the timer, so the message stays for the full duration after the last
    // press. The signal is emitted only when the message was hidden.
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

QString DebugSettingsViewModel::defaultOpenUrl(const QUrl& url)
{
    return UrlOpener::open(url);
}

void DebugSettingsViewModel::openLog()
{
    // An empty answer means the file opened; the failure text then becomes empty, clearing any
    // earlier one.
    const QString why = m_openUrl(QUrl::fromLocalFile(logPath()));
    // The path on a line of its own, whole, so that it can be selected and copied as it is.
    const QString failure = why.isEmpty() ? QString()
                                          : QStringLiteral("Tov could not open the debug log: ") + why
                                                + QStringLiteral(". The log is at:\n") + logPath();
    // No signal when the text is unchanged, for example after two successful opens in a row.
    if (failure == m_openFailure)
        return;
    m_openFailure = failure;
    Q_EMIT openFailureChanged();
}
