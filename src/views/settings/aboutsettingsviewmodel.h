#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class Updater;

// The About tab: who the application is, a check for updates and quitting.
class AboutSettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window's view model")
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString updateMessage READ updateMessage NOTIFY updateMessageChanged)

public:
    // `updater` may be null (no update controller): the check then does nothing. `quit` ends the
    // application in order.
    AboutSettingsViewModel(Updater* updater, std::function<void()> quit, QObject* parent = nullptr);

    // "v0.1.0 (812)": this build's version and build number.
    QString versionText() const;
    // "v" + version + " (" + build + ")", "?" standing for a value that is missing or empty.
    static QString versionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
    // The project's version and the build number fixed when the build was configured.
    static std::optional<QString> shortVersion();
    static std::optional<QString> buildNumber();

    // What the last check for updates answered; empty before one.
    QString updateMessage() const { return m_updateMessage; }

    Q_INVOKABLE void checkForUpdates();
    // Asks the application to end, through its ordinary shut-down; no confirmation.
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void updateMessageChanged();

private:
    QPointer<Updater> m_updater;
    std::function<void()> m_quit;
    QString m_updateMessage;
};
