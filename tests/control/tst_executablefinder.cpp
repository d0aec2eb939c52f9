#include "control/executablefinder.h"
#include "opendescriptors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Lets QTest columns and QFETCH carry std::optional<QString>, where an empty optional means the
// lookup gave no answer.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The name every search looks for; the fixture files in each row take this name.
const QString probe = QStringLiteral("tovprobe");

// Makes the parent folders first, then writes the whole content and sets the mode. It returns
// false if opening fails, fewer bytes are written, or the mode can't be set, so a QVERIFY at the
// call site stops the row. A failed mkpath shows up as the open failing.
bool writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.setPermissions(permissions);
}

// Owner read, write and execute; group and others read and execute.
const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
// Same as executable but with no execute bit for anyone; the ":644" suffix in findsInOrder rows
// selects it.
const QFile::Permissions notExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

bool writeScript(const QString& path, const QByteArray& body)
{
    return writeFile(path, "#!/bin/sh\n" + body + "\n", executable);
}

// Whether the process runs (a zombie no longer does).
bool isRunning(qint64 pid)
{
    // A process that has been reaped has no stat file, so failing to open it counts as not
    // running.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    // The command name sits in parentheses and may itself contain ')' or spaces, so the search
    // starts from the last ')'. In "1234 (sleep) S 1 ...", end is 11 and end + 2 is 13, the state
    // letter 'S'.
    const qsizetype end = fields.lastIndexOf(')');
    return end > 0 && fields.size() > end + 2 && fields.at(end + 2) != 'Z';
}

} // namespace

class TestExecutableFinder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void findsInOrder_data();
    void findsInOrder();
    void lookupOutput_data();
    void lookupOutput();
    void hungLookupsEndAtTheLimit();
    void shellCharactersAreNeverRun_data();
    void shellCharactersAreNeverRun();
    void nodeBinDirectories();
    void loginShellChoice_data();
    void loginShellChoice();

private:
    // "$T" stands for the test's folder.
    QString path(QString text) const { return text.replace(QStringLiteral("$T"), m_root->path()); }
    // Starts from Places::current() and replaces the home, the n versions folder, the login shell
    // and the time limit with values under the test root. whichPath keeps whatever current() gave
    // unless a test sets it.
    ExecutableFinder::Places places(std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        ExecutableFinder::Places places = ExecutableFinder::Places::current();
        places.home = path(QStringLiteral("$T/home"));
        places.nVersionsFolder = path(QStringLiteral("$T/n/versions/node"));
        places.loginShell = QStringLiteral("/bin/sh");
        places.timeLimit = limit;
        return places;
    }

    // Replaced in every init; destroying the old QTemporaryDir removes the previous row's tree.
    std::unique_ptr<QTemporaryDir> m_root;
    // PATH as it was before the row, restored by cleanup.
    QByteArray m_path;
};

void TestExecutableFinder::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("$T/home"))));
    // Saved before any row prepends folders to it.
    m_path = qgetenv("PATH");
    // Login shells read their start-up files from the home folder.
    qputenv("HOME", path(QStringLiteral("$T/home")).toUtf8());
}

void TestExecutableFinder::cleanup()
{
    // Runs after every row, so the PATH a findsInOrder row built never reaches the next row.
    qputenv("PATH", m_path);
}

// Each row lays out files ("relative path" or "relative path:644" for a file that is not executable),
// puts folders on PATH, may give the home a login file that extends PATH, and searches with these known
// paths and, when asked, the Node.js folders as extra directories.
void TestExecutableFinder::findsInOrder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("onPath");
    QTest::addColumn<QString>("loginFile");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QStringList>("knownPaths");
    QTest::addColumn<QString>("expected");

    // The login file puts $HOME/login-bin first on PATH, so a hit here can only come from the PATH
    // the login shell reports.
    const QString login = QStringLiteral("$T/home/login-bin/tovprobe");
    QTest::newRow("which wins over a known path")
        << QStringList{"path-bin/tovprobe", "known/tovprobe"} << QStringList{"path-bin"} << "" << "/bin/sh"
        << QStringList{"$T/known/tovprobe"} << "$T/path-bin/tovprobe";
    QTest::newRow("only the login shell (sh reads .profile)")
        << QStringList{"home/login-bin/tovprobe", "known/tovprobe"} << QStringList() << ".profile" << "/bin/sh"
        << QStringList{"$T/known/tovprobe"} << login;
    QTest::newRow("only the login shell (bash reads .bash_profile)")
        << QStringList{"home/login-bin/tovprobe"} << QStringList() << ".bash_profile" << "/bin/bash"
        << QStringList() << login;
    QTest::newRow("known path under the home folder")
        << QStringList{"home/.local/bin/tovprobe"} << QStringList() << "" << "/bin/sh"
        << QStringList{"/nonexistent/tovprobe", "~/.local/bin/tovprobe"} << "$T/home/.local/bin/tovprobe";
    QTest::newRow("known path that is not executable is skipped")
        << QStringList{"known/a/tovprobe:644", "known/b/tovprobe"} << QStringList() << "" << "/bin/sh"
        << QStringList{"$T/known/a/tovprobe", "$T/known/b/tovprobe"} << "$T/known/b/tovprobe";
    // mkpath makes tovprobe a folder that holds a file; such a folder must not count as the
    // program, so nothing is found.
    QTest::newRow("known path that is a folder is skipped")
        << QStringList{"known/a/tovprobe/readme:644"} << QStringList() << "" << "/bin/sh"
        << QStringList{"$T/known/a/tovprobe"} << "";
    // Only v22.1.0 holds the probe, while v18.0.0 holds just node; the finder must return the
    // version folder that has the name.
    QTest::newRow("nvm: the version that holds it")
        << QStringList{"home/.nvm/versions/node/v18.0.0/bin/node", "home/.nvm/versions/node/v22.1.0/bin/tovprobe"}
        << QStringList() << "" << "/bin/sh" << QStringList() << "$T/home/.nvm/versions/node/v22.1.0/bin/tovprobe";
    QTest::newRow("fnm, macOS folder")
        << QStringList{"home/Library/Application Support/fnm/node-versions/v20/installation/bin/tovprobe"}
        << QStringList() << "" << "/bin/sh" << QStringList()
        << "$T/home/Library/Application Support/fnm/node-versions/v20/installation/bin/tovprobe";
    QTest::newRow("fnm, Linux folder")
        << QStringList{"home/.local/share/fnm/node-versions/v20/installation/bin/tovprobe"} << QStringList() << ""
        << "/bin/sh" << QStringList() << "$T/home/.local/share/fnm/node-versions/v20/installation/bin/tovprobe";
    QTest::newRow("volta") << QStringList{"home/.volta/bin/tovprobe"} << QStringList() << "" << "/bin/sh"
                           << QStringList() << "$T/home/.volta/bin/tovprobe";
    QTest::newRow("n") << QStringList{"n/versions/node/20.1.0/bin/tovprobe"} << QStringList() << "" << "/bin/sh"
                       << QStringList() << "$T/n/versions/node/20.1.0/bin/tovprobe";
    QTest::newRow("npm prefix") << QStringList{"home/.npm-global/bin/tovprobe"} << QStringList() << "" << "/bin/sh"
                                << QStringList() << "$T/home/.npm-global/bin/tovprobe";
    QTest::newRow("known path before the Node.js folders")
        << QStringList{"known/tovprobe", "home/.volta/bin/tovprobe"} << QStringList() << "" << "/bin/sh"
        << QStringList{"$T/known/tovprobe"} << "$T/known/tovprobe";
    // Each candidate exists but lacks the execute bit, so the search ends with no result.
    QTest::newRow("not executable anywhere")
        << QStringList{"known/tovprobe:644", "home/.npm-global/bin/tovprobe:644", "path-bin/tovprobe:644"}
        << QStringList{"path-bin"} << "" << "/bin/sh" << QStringList{"$T/known/tovprobe"} << "";
    QTest::newRow("not found") << QStringList() << QStringList() << ".profile" << "/bin/bash"
                               << QStringList{"$T/known/tovprobe"} << "";
}

void TestExecutableFinder::findsInOrder()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, onPath);
    QFETCH(QString, loginFile);
    QFETCH(QString, shell);
    QFETCH(QStringList, knownPaths);
    QFETCH(QString, expected);

    for (const QString& file : files) {
        // The four-character ":644" suffix is cut off to get the relative path, and the file is
        // then written without execute bits.
        const bool plain = file.endsWith(QStringLiteral(":644"));
        const QString relative = plain ? file.chopped(4) : file;
        QVERIFY(writeFile(path("$T/" + relative), "#!/bin/sh\n", plain ? notExecutable : executable));
    }
    QByteArray searchPath = m_path;
    // Each folder is put in front, so the last one listed ends up first; the saved PATH stays at
    // the end so the real tools still resolve.
    for (const QString& folder : onPath)
        searchPath = path("$T/" + folder).toUtf8() + ':' + searchPath;
    qputenv("PATH", searchPath);
    if (!loginFile.isEmpty()) {
        // Written without execute bits because the shell sources it rather than running it; it
        // prepends $HOME/login-bin to PATH.
        QVERIFY(writeFile(path("$T/home/" + loginFile), "PATH=\"$HOME/login-bin:$PATH\"; export PATH\n",
                          notExecutable));
    }
    // The "$T" placeholders are resolved here because init makes a new root for every row.
    for (QString& known : knownPaths)
        known = path(known);

    ExecutableFinder::Places where = places();
    where.loginShell = shell;
    const ExecutableFinder finder(where);
    // The Node.js folders are passed as extra directories, so the version-manager rows can match.
    const std::optional<QString> found = finder.findExecutable(probe, knownPaths, finder.nodeBinDirectories());
    // An empty expected string stands for no result.
    QCOMPARE(found, expected.isEmpty() ? std::nullopt : std::optional<QString>(path(expected)));
}

// What `which` prints, or how it ends, decides its answer.
void TestExecutableFinder::lookupOutput_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<std::optional<QString>>("expected");

    QTest::newRow("path and a line feed") << QByteArray("echo /opt/x/bin/claude")
                                          << std::optional<QString>("/opt/x/bin/claude");
    // Only the outer white space is trimmed: the leading space and the trailing blank lines go,
    // and the inner line feed stays.
    QTest::newRow("two lines, kept whole") << QByteArray("printf ' /a/claude\\n/b/claude\\n\\n'")
                                           << std::optional<QString>("/a/claude\n/b/claude");
    QTest::newRow("status 1") << QByteArray("echo /a/claude; exit 1") << std::optional<QString>();
    QTest::newRow("nothing printed") << QByteArray("exit 0") << std::optional<QString>();
    QTest::newRow("white space only") << QByteArray("printf ' \\n\\t\\n'") << std::optional<QString>();
    QTest::newRow("not UTF-8") << QByteArray("printf '/a/cl\\377aude\\n'") << std::optional<QString>();
    QTest::newRow("killed by a signal") << QByteArray("echo /a/claude; kill -9 $$") << std::optional<QString>();
    // The child's standard input gives end-of-file at once, so `read` returns empty and the script
    // prints "got:"; a lookup never waits for input.
    QTest::newRow("reads standard input as empty") << QByteArray("read line; echo \"got:$line\"")
                                                   << std::optional<QString>("got:");
}

void TestExecutableFinder::lookupOutput()
{
    QFETCH(QByteArray, script);
    QFETCH(std::optional<QString>, expected);

    // A snapshot of the descriptors, compared after both runs to show neither the answered lookup
    // nor the failed start leaves a pipe open.
    const QMap<int, QString> before = openDescriptors();
    ExecutableFinder::Places where = places();
    where.whichPath = path(QStringLiteral("$T/which"));
    QVERIFY(writeScript(where.whichPath, script));
    QCOMPARE(ExecutableFinder(where).runWhich(QStringLiteral("claude")), expected);

    where.whichPath = path(QStringLiteral("$T/missing-which"));
    // The path names no file, so the process can't start and runWhich gives no answer.
    QCOMPARE(ExecutableFinder(where).runWhich(QStringLiteral("claude")), std::nullopt);
    QVERIFY2(openDescriptors() == before, qPrintable(descriptorsAddedSince(before)));
}

// A `which` and a login shell that never end are killed at the limit, with what they started, and the
// search goes on to the known paths; nothing of theirs stays open in Tov.
void TestExecutableFinder::hungLookupsEndAtTheLimit()
{
    const QMap<int, QString> before = openDescriptors();
    // Starts a background sleep, appends its pid to $T/sleepers, then waits on it. The script
    // never ends by itself, and the sleeper is a child that must be killed along with it.
    const QByteArray hang = "sleep 600 &\necho $! >> \"" + path("$T/sleepers").toUtf8() + "\"\nwait";
    // A 1.5 s limit keeps the test short while still letting the scripts start.
    ExecutableFinder::Places where = places(std::chrono::milliseconds(1500));
    where.whichPath = path(QStringLiteral("$T/which"));
    where.loginShell = path(QStringLiteral("$T/shell"));
    QVERIFY(writeScript(where.whichPath, hang));
    QVERIFY(writeScript(where.loginShell, hang));
    QVERIFY(writeFile(path("$T/known/tovprobe"), "#!/bin/sh\n", executable));

    const ExecutableFinder finder(where);
    // Both lookups hang, so the result must come from the known path, and only after both were cut
    // off.
    QCOMPARE(finder.findExecutable(probe, {path("$T/known/tovprobe")}, {}), path("$T/known/tovprobe"));

    // On a loaded machine a lookup may be killed before it started its sleeper; one that did lost it.
    QFile sleepers(path("$T/sleepers"));
    QVERIFY(sleepers.open(QIODevice::ReadOnly));
    // One pid per line; trimmed() drops the last line feed, so no empty entry is left at the end.
    const QList<QByteArray> pids = sleepers.readAll().trimmed().split('\n');
    sleepers.close();
    // An empty file splits into a single empty entry, which would mean no lookup recorded a
    // sleeper.
    QVERIFY(!pids.first().isEmpty());
    for (const QByteArray& pid : pids)
        QTRY_VERIFY(!isRunning(pid.toLongLong()));
    QVERIFY2(openDescriptors() == before, qPrintable(descriptorsAddedSince(before)));
}

// The name travels as an argument: neither `which` nor the login shell runs any part of it.
void TestExecutableFinder::shellCharactersAreNeverRun_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shell");
    for (const QString& shell : {QStringLiteral("/bin/sh"), QStringLiteral("/bin/bash")}) {
        for (const QString& name : {QStringLiteral("$(touch $T/ran)"), QStringLiteral("`touch $T/ran`"),
                                    QStringLiteral("x; touch $T/ran"), QStringLiteral("x && touch $T/ran"),
                                    QStringLiteral("x\ntouch $T/ran"), QStringLiteral("' ; touch $T/ran ; '"),
                                    QStringLiteral("-v; touch $T/ran")}) {
            // Each injection string is tried under both sh and bash; "$T" in it is resolved only
            // when the row runs, so any "ran" file would land in the root.
            QTest::addRow("%s %s", qPrintable(shell), qPrintable(name)) << name << shell;
        }
    }
}

void TestExecutableFinder::shellCharactersAreNeverRun()
{
    QFETCH(QString, name);
    QFETCH(QString, shell);
    ExecutableFinder::Places where = places();
    where.loginShell = shell;
    const ExecutableFinder finder(where);
    // No program by such a name exists, so both lookups must give no answer, and no "ran" file may
    // appear.
    QCOMPARE(finder.runWhich(path(name)), std::nullopt);
    QCOMPARE(finder.runLoginShellWhich(path(name)), std::nullopt);
    QVERIFY(!QFileInfo::exists(path("$T/ran")));
}

void TestExecutableFinder::nodeBinDirectories()
{
    const ExecutableFinder finder(places());
    // With none of the version-manager folders present, nothing is listed.
    QCOMPARE(finder.nodeBinDirectories(), QStringList());

    for (const char* folder : {"home/.nvm/versions/node/v20", "home/Library/Application Support/fnm/node-versions/v21",
                               "home/.local/share/fnm/node-versions/v22", "home/.volta/bin", "n/versions/node/23.0.0",
                               "home/.npm-global/bin"})
        QVERIFY(QDir().mkpath(path("$T/" + QString::fromUtf8(folder))));
    // Listed folders count without their bin folder; a version folder may be hidden.
    QVERIFY(QDir().mkpath(path("$T/home/.nvm/versions/node/.v19")));
    QStringList directories = finder.nodeBinDirectories();
    // Two nvm versions plus one entry for each of the other five folders.
    QCOMPARE(directories.size(), 7);
    // Only the two nvm entries are sorted, because the test doesn't rely on the order the finder
    // lists them in. '.' sorts before 'v', so ".v19" comes before "v20".
    std::sort(directories.begin(), directories.begin() + 2);
    QCOMPARE(directories, QStringList({
                              path("$T/home/.nvm/versions/node/.v19/bin"),
                              path("$T/home/.nvm/versions/node/v20/bin"),
                              path("$T/home/Library/Application Support/fnm/node-versions/v21/installation/bin"),
                              path("$T/home/.local/share/fnm/node-versions/v22/installation/bin"),
                              path("$T/home/.volta/bin"),
                              path("$T/n/versions/node/23.0.0/bin"),
                              path("$T/home/.npm-global/bin"),
                          }));
}

void TestExecutableFinder::loginShellChoice_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("expected");
    // The first candidate stands for the password database entry and the second for $SHELL; the
    // first absolute path naming an existing program wins.
    QTest::newRow("password database") << QStringList{"/bin/bash", "/bin/dash"} << "/bin/bash";
    QTest::newRow("no entry: $SHELL") << QStringList{"", "/bin/dash"} << "/bin/dash";
    QTest::newRow("entry names no program: $SHELL") << QStringList{"/nonexistent/zsh", "/bin/bash"} << "/bin/bash";
    // Names that are not absolute are passed over even when they would resolve, which leaves the
    // /bin/sh default.
    QTest::newRow("relative names are not used") << QStringList{"bash", "dash"} << "/bin/sh";
    QTest::newRow("nothing: /bin/sh") << QStringList{"", ""} << "/bin/sh";
}

void TestExecutableFinder::loginShellChoice()
{
    QFETCH(QStringList, candidates);
    QFETCH(QString, expected);
    QCOMPARE(ExecutableFinder::firstUsableShell(candidates), expected);
}

// A GUI-less application is enough, since nothing here shows a window.
QTEST_GUILESS_MAIN(TestExecutableFinder)
#include "tst_executablefinder.moc"
