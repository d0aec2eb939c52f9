#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>

class Settings;

// The Debug tab: resets the onboarding flag, so that the setup window opens at the next start, and
// points to the debug log, which it opens in the desktop's program for it or says why it could not.
class DebugSettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window's view model")
    Q_PROPERTY(bool showResetConfirmation READ showResetConfirmation NOTIFY showResetConfirmationChanged)
    Q_PROPERTY(QString logPathText READ logPathText CONSTANT)
    Q_PROPERTY(QString openFailure READ openFailure NOTIFY openFailureChanged)

public:
    // Asks the desktop to open a link or file; why it could not, or nothing (UrlOpener::open).
    using OpenUrl = std::function<QString(const QUrl&)>;

    // `confirmationDuration`: how long the reset message stays in place of the button.
    explicit DebugSettingsViewModel(Settings& settings,
                                    std::chrono::milliseconds confirmationDuration = std::chrono::seconds(4),
                                    OpenUrl openUrl = defaultOpenUrl, QObject* parent = nullptr);
    static QString defaultOpenUrl(const QUrl& url);

    bool showResetConfirmation() const { return m_showResetConfirmation; }
    // Writes false to "hasCompletedOnboarding" (also when it is false already) and shows the message.
    Q_INVOKABLE void reset();

    // The debug log's path with the home folder written as "~".
    QString logPathText() const;
    QString logPath() const;
    // Opens the log file itself in the application the desktop assigns to it. When the desktop cannot,
    // openFailure says why, and where the log is, until the next try.
    Q_INVOKABLE void openLog();
    QString openFailure() const { return m_openFailure; }

Q_SIGNALS:
    void showResetConfirmationChanged();
    void openFailureChanged();

private:
    Settings& m_settings;
    const OpenUrl m_openUrl;
    bool m_showResetConfirmation = false;
    QString m_openFailure;
    // Belongs to this model, so a closed window never runs it.
    QTimer m_confirmationTimer;
};
