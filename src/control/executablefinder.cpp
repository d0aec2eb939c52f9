/*
 * Finds an executable by trying sources in a fixed order and returning the first hit. It runs
 * `which`, then asks the user's login shell for `command -v`, then tries fixed known paths with ~
 * expanded, then tries caller-supplied folders. The home folder, which path, login shell, n's
 * versions folder and the time limit come from ExecutablePlaces, so tests can point them
 * elsewhere. nodeBinDirectories builds candidate folders from several Node version managers for
 * use as extra folders.
 */
#include "control/executablefinder.h"

#include "platform/childprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

// Runs one lookup with standard input and error on the null device and returns its whole output,
// trimmed, when it ends with status 0 within the limit and printed UTF-8. The child leads a process group
// of its own, so that a lookup past its limit is killed together with what it started (a login shell's
// start-up files may start anything).
std::optional<QString> runLookup(const QString& program, const QStringList& arguments,
                                 std::chrono::milliseconds limit)
{
    ChildProcess::Options options;
    options.program = program;
    options.arguments = arguments;
    options.ownProcessGroup = true;
    options.limit = limit;
    // A run that fails to start, exits non-zero or passes the limit yields nullopt, and the caller
    // moves on to its next source.
    const ChildProcess::Result lookup = ChildProcess::run(options);
    if (!lookup.succeeded())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString output = decoder.decode(lookup.standardOutput);
    // Output that is not valid UTF-8 is refused rather than turned into a path with replacement
    // characters.
    if (decoder.hasError())
        return std::nullopt;
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // isFile follows symbolic links, so a link to a regular file counts; access checks execute
    // permission for the real user.
    return info.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// Each entry of a folder, as the folder lists it (hidden ones too, unsorted), with `suffix` appended.
void appendEntries(QStringList& directories, const QString& folder, const QString& suffix)
{
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& entry : entries)
        directories.append(folder + QLatin1Char('/') + entry + suffix);
}

} // namespace

ExecutablePlaces ExecutablePlaces::current()
{
    // n's folder is a fixed system path rather than one under home; each lookup may run for up to
    // 10 s.
    return {ExecutableFinder::defaultHome(), QStringLiteral("/usr/bin/which"), ExecutableFinder::userLoginShell(),
            QStringLiteral("/usr/local/n/versions/node"), std::chrono::seconds(10)};
}

ExecutableFinder::ExecutableFinder(Places places)
    : m_places(std::move(places))
{
}

const QStringList& ExecutableFinder::claudeKnownPaths()
{
    // Homebrew's first; then the native installer's and the old local install's folders on Linux.
    static const QStringList paths{
        QStringLiteral("/usr/local/bin/claude"),
        QStringLiteral("/opt/homebrew/bin/claude"),
        QStringLiteral("~/.local/bin/claude"),
        QStringLiteral("~/.claude/local/claude"),
    };
    return paths;
}

const QStringList& ExecutableFinder::pythonKnownPaths()
{
    static const QStringList paths{
        QStringLiteral("/usr/bin/python3"),
        QStringLiteral("/usr/local/bin/python3"),
        QStringLiteral("/opt/homebrew/bin/python3"),
        QStringLiteral("/Library/Frameworks/Python.framework/Versions/Current/bin/python3"),
    };
    return paths;
}

std::optional<QString> ExecutableFinder::findExecutable(const QString& name, const QStringList& knownPaths,
                                                        const QStringList& extraDirectories) const
{
    // Both shell lookups run before any known path, so a program found on PATH wins even when a
    // known path also has one.
    if (std::optional<QString> path = runWhich(name))
        return path;
    if (std::optional<QString> path = runLoginShellWhich(name))
        return path;
    for (const QString& knownPath : knownPaths) {
        const QString path = expandTilde(knownPath);
        if (isExecutableFile(path))
            return path;
    }
    for (const QString& directory : extraDirectories) {
        const QString path = directory + QLatin1Char('/') + name;
        if (isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> ExecutableFinder::runWhich(const QString& name) const
{
    return runLookup(m_places.whichPath, {name}, m_places.timeLimit);
}

std::optional<QString> ExecutableFinder::runLoginShellWhich(const QString& name) const
{
    // The name reaches the script as $1, with "sh" as $0, so the shell never parses it as code;
    // `--` stops a leading dash being read as an option, and -l loads start-up files that may
    // extend PATH.
    return runLookup(m_places.loginShell,
                     {QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("command -v -- \"$1\""),
                      QStringLiteral("sh"), name},
                     m_places.timeLimit);
}

QStringList ExecutableFinder::nodeBinDirectories() const
{
    const QString& home = m_places.home;
    QStringList directories;
    // A missing manager folder lists no entries and adds nothing; each version folder gets the
    // manager's bin suffix, for example ~/.nvm/versions/node/v20/bin.
    appendEntries(directories, home + QStringLiteral("/.nvm/versions/node"), QStringLiteral("/bin"));
    appendEntries(directories, home + QStringLiteral("/Library/Application Support/fnm/node-versions"),
                  QStringLiteral("/installation/bin"));
    appendEntries(directories, home + QStringLiteral("/.local/share/fnm/node-versions"),
                  QStringLiteral("/installation/bin"));
    const QString volta = home + QStringLiteral("/.volta/bin");
    // Volta and npm-global are single folders, added only when they exist; version folders are not
    // checked here, because findExecutable tests each full path anyway.
    if (QFileInfo::exists(volta))
        directories.append(volta);
    appendEntries(directories, m_places.nVersionsFolder, QStringLiteral("/bin"));
    const QString npmGlobal = home + QStringLiteral("/.npm-global/bin");
    if (QFileInfo::exists(npmGlobal))
        directories.append(npmGlobal);
    return directories;
}

QString ExecutableFinder::defaultHome()
{
    return QDir::homePath();
}

QString ExecutableFinder::userLoginShell()
{
    QString fromPasswordDatabase;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A failed lookup, no entry or a null shell field leaves the first candidate empty, and it is
    // skipped.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell)
        fromPasswordDatabase = QFile::decodeName(found->pw_shell);
    return firstUsableShell({fromPasswordDatabase, qEnvironmentVariable("SHELL")});
}

QString ExecutableFinder::firstUsableShell(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        // Only absolute paths to executable files qualify, so a relative or stale $SHELL falls
        // through to /bin/sh.
        if (!candidate.isEmpty() && QFileInfo(candidate).isAbsolute() && isExecutableFile(candidate))
            return candidate;
    }
    return QStringLiteral("/bin/sh");
}

QString ExecutableFinder::expandTilde(const QString& path) const
{
    if (path == QLatin1String("~"))
        return m_places.home;
    // Only "~" and "~/…" are expanded: "~/.local/bin/claude" becomes home + "/.local/bin/claude",
    // while "~user/x" is returned unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return m_places.home + path.mid(1);
    return path;
}
