#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Launch at login: the desktop entry tov.desktop in the XDG autostart folder, which the desktop's session
// starts at login. Tov is registered while that entry exists, is not hidden and starts this executable.
// Keeps no state between calls; every call reads or writes the folder anew.
class Autostart
{
public:
    // `configHome` is the XDG config folder holding "autostart"; `executable` the program the entry starts.
    explicit Autostart(QString configHome = defaultConfigHome(), QString executable = defaultExecutable());

    // $XDG_CONFIG_HOME, or ~/.config when it is unset or not an absolute path.
    static QString defaultConfigHome();
    // This process's own executable.
    static QString defaultExecutable();

    QString entryPath() const;

    // Whether the entry exists, is not hidden and its Exec line starts this executable.
    bool isEnabled() const;
    // Writes the entry in one step (a reader sees the old file or the whole new one). False, with the
    // reason in `error`, when the folder or the file cannot be written; a file that cannot is also told to
    // the user (UserNotices).
    bool enable(QString* error = nullptr) const;
    // Removes the entry; an entry that is not there counts as removed.
    bool disable(QString* error = nullptr) const;

    // The whole entry that starts `executable`.
    static QString entryText(const QString& executable);

    // One argument of an Exec line as the file holds it: always quoted, with `"`, `` ` ``, `$` and `\`
    // escaped inside the quotes, `%` doubled, and then the escapes of a string value (`\\`, `\n`, `\t`,
    // `\r`) applied, so that any path reads back as itself.
    static QString execArgument(const QString& argument);
    // The arguments an Exec value as the file holds it stands for, with "%%" read as "%"; nothing when
    // a quote is left open.
    static std::optional<QStringList> execArguments(const QString& value);

private:
    QString m_configHome;
    QString m_executable;
};
