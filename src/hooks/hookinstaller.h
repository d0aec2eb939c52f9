#pragma once

#include <QString>
#include <QStringList>

// Puts Tov's hook into Claude Code's configuration: copies the hook script and its launcher into
// ~/.claude/hooks and registers the launcher's command in ~/.claude/settings.json for the eighteen current
// hook events, replacing what an earlier installation registered. The launcher imports the script as a
// module, so that Python keeps it compiled in the hooks folder's __pycache__.
//
// The settings file is the user's: everything in it but Tov's own entries stays as it was, in its order,
// with its numbers unchanged. A file the installer cannot merge into without losing something (not JSON,
// a top level that is not an object, "hooks" not an object, an event's value not a list) is refused with
// a sentence that names the file as the user knows it ("~/.claude/settings.json") and what is wrong with
// it (for JSON that is not, its line and column; the JSON reader's own words are details beside it), and
// nothing is written; so is one that is not a regular file (a named pipe, a device: neither is waited for
// nor read) or is larger than 4 MiB (not read). A settings file the installer creates is 0600.
//
// A file that cannot be written (a full disk, a read-only folder) is left as it was, the script as the
// settings, each replaced in one step only once it was written whole; the user is told once (UserNotices),
// and the installation is tried again after a pause (2 s, growing to a minute) until it is written. A try
// that meets another trouble meanwhile (a settings file no longer JSON) says that one instead, and the tries
// go on; once one installs, the notice goes.
//
// Keeps no other state between calls; callable from any thread, and called off the interface thread: a
// settings file on a slow or hung file system must not hold the windows up.
class HookInstaller
{
public:
    // `home` is the user's home folder; `scriptResource` the hook script shipped with the executable,
    // with the launcher ("tov_hook_launcher.py") beside it.
    explicit HookInstaller(QString home = defaultHome(), QString scriptResource = defaultScriptResource());

    static QString defaultHome();
    // The hook script that ships with the running executable.
    static QString defaultScriptResource();
    // The hook script that ships with an executable in `executableFolder`: the executable's data folder,
    // share/tov beside its bin (`<executableFolder>/../share/tov/tov_hook.py`), in the build tree as in an
    // installation.
    static QString scriptResourceFor(const QString& executableFolder);
    static const QStringList& hookEvents();

    // Installs the script, then the settings. Returns installedDescription() or "Install failed: " and the
    // reason in a sentence; `details`, where given, receives what lies behind the reason (the JSON reader's
    // words), or nothing.
    QString install(quint16 port, QString* details = nullptr) const;
    // "Hook installed. Restart Claude Code sessions to activate."
    static QString installedDescription();
    // Whether the settings register the hook for "Notification" (any port; the launcher's command or an
    // earlier installation's) and the files that command runs exist.
    bool isInstalled() const;

    // Each returns false and the reason in `error` when it fails (and for the settings, what lies behind it
    // in `details`, where given); `notWritten`, where given, is set when the reason is a file that could
    // not be written.
    bool installScript(QString* error, bool* notWritten = nullptr) const;
    bool updateSettings(quint16 port, QString* error, QString* details = nullptr, bool* notWritten = nullptr) const;

    // python3 -I -S <launcher> --port <port>
    QString hookCommand(quint16 port) const;
    QString hookScriptPath() const;
    QString hookLauncherPath() const;
    QString settingsPath() const;

    static QString scriptNotFoundDescription();

    // The hook server's port unless Tov was started with another.
    static constexpr quint16 defaultPort = 49152;

private:
    QString m_home;
    QString m_scriptResource;
};
