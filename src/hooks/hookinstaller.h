#pragma once

#include <QString>
#include <QStringList>

// Puts Tov's hook into Claude Code's configuration: copies the hook script into ~/.claude/hooks and
// registers its command in ~/.claude/settings.json for the eighteen current hook events, replacing what an
// earlier installation registered. Keeps no state between calls; callable from any thread.
class HookInstaller
{
public:
    // `home` is the user's home folder; `scriptResource` the hook script shipped beside the executable.
    explicit HookInstaller(QString home = defaultHome(), QString scriptResource = defaultScriptResource());

    static QString defaultHome();
    static QString defaultScriptResource();
    static const QStringList& hookEvents();

    // Installs the script, then the settings. Returns "Hook installed. Restart Claude Code sessions to
    // activate." or "Install failed: " and the reason.
    QString install(quint16 port) const;
    // Whether the script exists and the settings register it for "Notification" (any port).
    bool isInstalled() const;

    // Each returns false and the reason in `error` when it fails.
    bool installScript(QString* error) const;
    bool updateSettings(quint16 port, QString* error) const;

    QString hookCommand(quint16 port) const;
    QString hookScriptPath() const;
    QString settingsPath() const;

    static QString scriptNotFoundDescription();

private:
    QString m_home;
    QString m_scriptResource;
};
