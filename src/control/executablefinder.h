#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// Where an ExecutableFinder looks; tests point these into temporary folders.
struct ExecutablePlaces {
    QString home;   // without a trailing slash
    QString whichPath;
    QString loginShell;
    QString nVersionsFolder;
    std::chrono::milliseconds timeLimit;   // for each lookup; past it the lookup finds nothing

    // The user's home and shell, /usr/bin/which, n's folder and 10 s.
    static ExecutablePlaces current();
};

// Finds the programs Tov needs on the user's machine ("claude" and "python3"), in a fixed order: `which`,
// then `which` as the user's login shell sees it (its start-up files may extend the search path), then a
// list of known install paths, then extra folders (where Node.js version managers put programs). The first
// step that yields a path ends the search. Keeps no state and writes nothing; every call looks again, so a
// program installed meanwhile is found by the next one.
//
// The lookups run child processes and wait for them, each for at most the time limit: call them off the
// interface thread. A finder may be used from several threads at once.
class ExecutableFinder
{
public:
    using Places = ExecutablePlaces;

    explicit ExecutableFinder(Places places = Places::current());

    // Known paths may start with "~/", which stands for the home folder. A path printed by a lookup is
    // returned as printed; a known path or a path in an extra folder only when it names an executable file.
    std::optional<QString> findExecutable(const QString& name, const QStringList& knownPaths,
                                          const QStringList& extraDirectories) const;

    // `which NAME`, run directly. The whole trimmed output, or none when it fails, prints nothing or
    // prints what is not UTF-8.
    std::optional<QString> runWhich(const QString& name) const;
    // The same through the login shell: `SHELL -l -c 'command -v -- "$1"' sh NAME`. The name is the
    // shell's first parameter, never part of the command text, so no character of it is run.
    std::optional<QString> runLoginShellWhich(const QString& name) const;

    // The bin folders of the Node.js version managers (nvm, fnm, volta, n) and of a per-user npm prefix,
    // in that order; a folder that is missing or cannot be listed adds nothing.
    QStringList nodeBinDirectories() const;

    // Where "claude" and "python3" are installed when no lookup finds them.
    static const QStringList& claudeKnownPaths();
    static const QStringList& pythonKnownPaths();

    static QString defaultHome();
    // The user's own shell: the one in the password database, else $SHELL, else /bin/sh.
    static QString userLoginShell();
    // The first of the candidates that names an executable file; /bin/sh when none does.
    static QString firstUsableShell(const QStringList& candidates);

    const Places& places() const { return m_places; }

private:
    QString expandTilde(const QString& path) const;

    Places m_places;
};
