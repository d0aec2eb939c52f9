#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>

class Settings;

// The Debug tab: resets the onboarding flag, so that the setup window opens at the next start, and
// points to the debug log.
class DebugSettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window's view model")
    Q_PROPERTY(bool showResetConfirmation READ showResetConfirmation NOTIFY showResetConfirmationChanged)
    Q_PROPERTY(QString logPathText READ logPathText CONSTANT)

public:
    // `confirmationDuration`: how long the reset message stays in place of the button.
    explicit DebugSettingsViewModel(Settings& settings,
                                    std::chrono::milliseconds confirmationDuration = std::chrono::seconds(4),
                                    QObject* parent = nullptr);

    bool showResetConfirmation() const { return m_showResetConfirmation; }
    // Writes false to "hasCompletedOnboarding" (also when it is false already) and shows the message.
    Q_INVOKABLE void reset();

    // The debug log's path with the home folder written as "~".
    QString logPathText() const;
    QString logPath() const;
    // Opens the log file itself in the application the desktop assigns to it; the outcome is ignored.
    Q_INVOKABLE void openLog() const;

Q_SIGNALS:
    void showResetConfirmationChanged();

private:
    Settings& m_settings;
    bool m_showResetConfirmation = false;
    // Belongs to this model, so a closed window never runs it.
    QTimer m_confirmationTimer;
};
