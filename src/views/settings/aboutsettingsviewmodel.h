#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class Updater;

// The About tab: who the application is, how it is updated, and quitting.
class AboutSettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window's view model")
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString updateNote READ updateNote CONSTANT)

public:
    // `updater` may be null (no update controller): the tab then says nothing of updates. `quit` ends the
    // application in order.
    AboutSettingsViewModel(Updater* updater, std::function<void()> quit, QObject* parent = nullptr);

    // "v0.1.0 (812)": this build's version and build number.
    QString versionText() const;
    // "v" + version + " (" + build + ")", "?" standing for a value that is missing or empty.
    static QString versionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
    // The project's version and the build number fixed when the build was configured.
    static std::optional<QString> shortVersion();
    static std::optional<QString> buildNumber();

    // How updates arrive, in place of a check for updates: this updater makes none. Empty without one.
    QString updateNote() const;

    // Asks the application to end, through its ordinary shut-down; no confirmation.
    Q_INVOKABLE void quit();

private:
    QPointer<Updater> m_updater;
    std::function<void()> m_quit;
};
