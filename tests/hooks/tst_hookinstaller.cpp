/*
 * Tests the hook installer against a fresh temporary home for each test and data row. Installing
 * copies the hook script and its launcher into the home's .claude/hooks folder and merges the
 * registration into .claude/settings.json. The tests cover which entries a merge keeps, drops or
 * appends, and the files it refuses to touch. They also cover odd files at the settings path, file
 * modes, symlinks, the rules `isInstalled` follows and shell quoting of the command. At the end, a
 * real hook server receives an event sent through the installed command, and a failed installation
 * is retried and reported through the shared user notices. The helpers in the anonymous namespace
 * read and write files, fill in the hooks folder and bound the memory a runaway reader could take.
 */
#include "core/hookevent.h"
#include "core/usernotices.h"
#include "fiforescue.h"
#include "hooks/hookinstaller.h"
#include "hooks/httphookserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Source of the script handed to every installer built by `installer()`; installed copies must
// equal it byte for byte.
const QString kScript = QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py");
// The launcher the installation must put beside the script, compared byte for byte after each
// install.
const QString kLauncher = QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook_launcher.py");
// The exact message `install` returns on success; a test compares it as a whole string.
const QString kInstalled = QStringLiteral("Hook installed. Restart Claude Code sessions to activate.");

// A file that cannot be opened reads as empty, so a missing file and an empty one compare equal
// here.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parent folders are made first, so tests can write into .claude before anything has created it;
// true only when every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Anything that is not a JSON object, including an unreadable file, gives an empty object.
QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// A fixture's "$HOOKS" stands for the home's hooks folder, where Tov's own commands point.
QByteArray inHome(QByteArray json, const HookInstaller& hooks)
{
    // The folder of `hookScriptPath()`, e.g. "<home>/.claude/hooks", so fixture commands match the
    // ones Tov writes for this home.
    return json.replace("$HOOKS", QFileInfo(hooks.hookScriptPath()).path().toUtf8());
}

// A figure of /proc/self/status in KiB ("VmHWM": the most memory resident so far).
qint64 statusKiB(const QByteArray& name)
{
    // A line reads like "VmHWM:   123456 kB": the text after the colon is trimmed and its first
    // word parsed, giving 123456. A missing file or name gives -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Lets the process take at most another GiB of memory while it lives, so that a reader that never stops (a
// file with no end) fails the test instead of filling the machine.
class MemoryCap
{
public:
    // The soft data limit becomes current VmData plus 1<<20 KiB (1 GiB), turned into bytes by the
    // final * 1024. For example, VmData of 200000 KiB gives (200000 + 1048576) * 1024 bytes. It is
    // set only when that lowers the limit: the old one is unlimited or larger. The hard limit is
    // copied unchanged.
    MemoryCap()
    {
        ::getrlimit(RLIMIT_DATA, &m_before);
        rlimit capped = m_before;
        capped.rlim_cur = rlim_t(statusKiB("VmData") + (1 << 20)) * 1024;
        if (m_before.rlim_cur == RLIM_INFINITY || capped.rlim_cur < m_before.rlim_cur)
            ::setrlimit(RLIMIT_DATA, &capped);
    }
    // Restores exactly the limits read at construction, so later tests run without the cap.
    ~MemoryCap() { ::setrlimit(RLIMIT_DATA, &m_before); }
    MemoryCap(const MemoryCap&) = delete;
    MemoryCap& operator=(const MemoryCap&) = delete;

private:
    rlimit m_before = {};
};

// Valid settings padded with spaces to `size` bytes.
QByteArray settingsOfSize(qsizetype size)
{
    // A 16-byte object followed by spaces. Trailing whitespace keeps it valid JSON, so size alone
    // decides whether the installer reads it; for 4194304 that is 16 bytes of JSON and 4194288
    // spaces.
    const QByteArray settings = R"({"theme":"dark"})";
    return settings + QByteArray(size - settings.size(), ' ');
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows of the slot of the same
// name.
class TestHookInstaller : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void installsIntoAnEmptyHome();
    void installingTwiceChangesNothing();
    void mergesWithExistingSettings_data();
    void mergesWithExistingSettings();
    void keepsTheUsersOrderAndNumbers();
    void refusesWhatItCannotMerge_data();
    void refusesWhatItCannotMerge();
    void readsOnlyARegularFileOfSettingsSize_data();
    void readsOnlyARegularFileOfSettingsSize();
    void settingsFileMode_data();
    void settingsFileMode();
    void missingScriptLeavesSettingsAlone();
    void findsTheShippedFilesFromTheExecutable();
    void symlinkedSettingsKeepTheirLink();
    void isInstalled_data();
    void isInstalled();
    void hookCommand_data();
    void hookCommand();
    void installedCommandForwardsEvents_data();
    void installedCommandForwardsEvents();
    void triesAgainAndSaysTheTroubleItMeets();

private:
    // Replaced in `init`, which removes the previous folder, so no test sees another's files.
    std::unique_ptr<QTemporaryDir> m_home;
    // Built anew on each call from the current home and `kScript`, so tests need no installer
    // member of their own.
    HookInstaller installer() const { return HookInstaller(m_home->path(), kScript); }
    // The single group the installer registers for each event: one command entry with
    // `hookCommand(port)` and no matcher. The default port is the one the tests install with.
    QJsonObject ownGroup(quint16 port = 49152) const
    {
        return {{QStringLiteral("hooks"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("command")},
                                                                 {QStringLiteral("command"), installer().hookCommand(port)}}}}};
    }
};

// Runs before every test function and before each of its data rows.
void TestHookInstaller::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void TestHookInstaller::installsIntoAnEmptyHome()
{
    const HookInstaller hooks = installer();
    QVERIFY(!hooks.isInstalled());
    QCOMPARE(hooks.install(49152), kInstalled);

    QCOMPARE(hooks.hookScriptPath(), m_home->path() + QStringLiteral("/.claude/hooks/tov_hook.py"));
    QCOMPARE(hooks.hookLauncherPath(), m_home->path() + QStringLiteral("/.claude/hooks/tov_hook_launcher.py"));
    QCOMPARE(readFile(hooks.hookScriptPath()), readFile(kScript));
    QCOMPARE(readFile(hooks.hookLauncherPath()), readFile(kLauncher));
    // QFileDevice permissions use hex nibbles; masking with 0x0777 drops the Owner nibble and
    // keeps User, Group and Other, so 0x0755 means rwx for the user and r-x for group and others.
    QCOMPARE(QFileInfo(hooks.hookScriptPath()).permissions() & 0x0777, QFileDevice::Permissions(0x0755));
    QCOMPARE(QFileInfo(hooks.hookLauncherPath()).permissions() & 0x0777, QFileDevice::Permissions(0x0755));

    const QJsonObject settings = readJson(hooks.settingsPath());
    // The installer adds no key of its own besides "hooks" to a home that had no settings.
    QCOMPARE(settings.keys(), QStringList{QStringLiteral("hooks")});
    const QJsonObject registered = settings.value(QStringLiteral("hooks")).toObject();
    // The registration covers exactly 18 events, each holding only the installer's own group.
    QCOMPARE(registered.size(), 18);
    for (const QString& event : HookInstaller::hookEvents())
        QCOMPARE(registered.value(event).toArray(), QJsonArray{ownGroup()});
    QVERIFY(hooks.isInstalled());
}

void TestHookInstaller::installingTwiceChangesNothing()
{
    const HookInstaller hooks = installer();
    QCOMPARE(hooks.install(49152), kInstalled);
    const QByteArray once = readFile(hooks.settingsPath());
    QCOMPARE(hooks.install(49152), kInstalled);
    // A second install with the same port rewrites a byte-identical file.
    QCOMPARE(readFile(hooks.settingsPath()), once);
}

void TestHookInstaller::mergesWithExistingSettings_data()
{
    // `expected` lists the events whose groups are not just the installer's own; "OWN" stands for it.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("expected");

    // An older entry running the script directly, on any port, leaves its group; the user's hook
    // stays in that group, and the own group is appended at the end of the list.
    QTest::newRow("old entry beside another hook") << QByteArray(R"({"hooks":{"Stop":[{"matcher":"*","hooks":[
            {"type":"command","command":"python3 $HOOKS/tov_hook.py --port 1"},{"type":"command","command":"notify-send done"}]}]}})")
        << QByteArray(R"({"hooks":{"Stop":[{"matcher":"*","hooks":[{"type":"command","command":"notify-send done"}]},"OWN"]}})");
    QTest::newRow("launcher entry of another port") << QByteArray(R"({"hooks":{"Stop":[{"hooks":[
            {"type":"command","command":"python3 -I -S $HOOKS/tov_hook_launcher.py --port 1"},{"type":"command","command":"x"}]}]}})")
        << QByteArray(R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"x"}]},"OWN"]}})");
    QTest::newRow("other settings and other events survive") << QByteArray(R"j({"model":"opus","permissions":{"allow":["Bash(ls)"]},
            "hooks":{"Elicitation":[{"hooks":[{"type":"command","command":"x"}]}],
                     "PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"guard.sh"}]}]}})j")
        << QByteArray(R"j({"model":"opus","permissions":{"allow":["Bash(ls)"]},
            "hooks":{"Elicitation":[{"hooks":[{"type":"command","command":"x"}]}],
                     "PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"guard.sh"}]},"OWN"]}})j");
    // Of these four URL entries, only the one at localhost:49152 with path /hook is taken out.
    QTest::newRow("entries by url") << QByteArray(R"({"hooks":{"Notification":[{"hooks":[
            {"type":"http","url":"http://localhost:49152/hook"},{"type":"http","url":"http://localhost:9/other"},
            {"type":"http","url":"http://example.com/hook"},{"type":"http","url":"http://localhost:8080/my/hook"}]}]}})")
        << QByteArray(R"({"hooks":{"Notification":[{"hooks":[{"type":"http","url":"http://localhost:9/other"},
            {"type":"http","url":"http://example.com/hook"},{"type":"http","url":"http://localhost:8080/my/hook"}]},"OWN"]}})");
    // A group whose only entry was Tov's goes away with it, while a group that was already empty
    // beforehand is kept.
    QTest::newRow("group left empty is dropped, one empty already stays") << QByteArray(R"({"hooks":{"Stop":[
            {"hooks":[{"command":"python3 $HOOKS/tov_hook.py --port 49152"}]},{"matcher":"x","hooks":[]}]}})")
        << QByteArray(R"({"hooks":{"Stop":[{"matcher":"x","hooks":[]},"OWN"]}})");
    // Only Tov's exact commands are its own: these are the user's, however much they look like Tov's.
    QTest::newRow("the user's own commands naming the script") << QByteArray(R"({"hooks":{"Stop":[{"hooks":[
            {"command":"python3 ~/.claude/hooks/tov_hook.py"},{"command":"python3 /old/tov_hook.py --port 1"},
            {"command":"python3 $HOOKS/tov_hook.py --port 49152 --verbose"},{"command":"notify-send tov_hook.py"},
            {"command":"python3 -I -S $HOOKS/tov_hook_launcher.py"}]}]}})")
        << QByteArray(R"({"hooks":{"Stop":[{"hooks":[
            {"command":"python3 ~/.claude/hooks/tov_hook.py"},{"command":"python3 /old/tov_hook.py --port 1"},
            {"command":"python3 $HOOKS/tov_hook.py --port 49152 --verbose"},{"command":"notify-send tov_hook.py"},
            {"command":"python3 -I -S $HOOKS/tov_hook_launcher.py"}]},"OWN"]}})");
    // Groups without a list of hooks, or with non-object entries, are kept untouched, even one
    // holding a bare "tov_hook.py" command.
    QTest::newRow("groups of other shapes stay") << QByteArray(R"({"hooks":{"Stop":[{},{"matcher":"m"},{"hooks":"text"},
            {"hooks":[1,{"command":"tov_hook.py"}]}]}})")
        << QByteArray(R"({"hooks":{"Stop":[{},{"matcher":"m"},{"hooks":"text"},{"hooks":[1,{"command":"tov_hook.py"}]},"OWN"]}})");
    // Non-object elements of the event list stay. A group keeps its leftover 7 once Tov's command
    // is removed from it.
    QTest::newRow("list elements of other shapes stay") << QByteArray(R"({"hooks":{"SessionEnd":[3,"x",null,
            {"hooks":[7,{"command":"python3 $HOOKS/tov_hook.py --port 49152"}]}]}})")
        << QByteArray(R"({"hooks":{"SessionEnd":[3,"x",null,{"hooks":[7]},"OWN"]}})");
}

void TestHookInstaller::mergesWithExistingSettings()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, expected);
    const HookInstaller hooks = installer();
    QVERIFY(writeFile(hooks.settingsPath(), inHome(before, hooks)));
    QCOMPARE(hooks.install(49152), kInstalled);

    // The expected settings are built from the row: each "OWN" string becomes `ownGroup()`.
    QJsonObject want = QJsonDocument::fromJson(inHome(expected, hooks)).object();
    QJsonObject wantHooks = want.value(QStringLiteral("hooks")).toObject();
    // `toArray` gives a copy, so the edited array is assigned back through the iterator.
    for (auto it = wantHooks.begin(); it != wantHooks.end(); ++it) {
        QJsonArray groups = it.value().toArray();
        for (qsizetype i = 0; i < groups.size(); ++i)
            if (groups[i] == QJsonValue(QStringLiteral("OWN")))
                groups[i] = ownGroup();
        it.value() = groups;
    }
    // Every hook event the row does not mention must hold only the installer's group.
    for (const QString& event : HookInstaller::hookEvents())
        if (!wantHooks.contains(event))
            wantHooks.insert(event, QJsonArray{ownGroup()});
    want.insert(QStringLiteral("hooks"), wantHooks);
    // QJsonObject comparison ignores key order; `keepsTheUsersOrderAndNumbers` checks order
    // separately.
    QCOMPARE(readJson(hooks.settingsPath()), want);
}

// The file is the user's: what the installer does not own comes back as it was, in its order, with its
// numbers and its text unchanged.
void TestHookInstaller::keepsTheUsersOrderAndNumbers()
{
    const HookInstaller hooks = installer();
    // The values are chosen to break a lossy round trip. 12345678901234567890 exceeds int64 but
    // fits uint64, 9007199254740993 is 2^53 + 1, which no double holds, and "1.0" would lose its
    // fraction if rewritten as a number.
    QVERIFY(writeFile(hooks.settingsPath(), inHome(R"({
  "zeta": 12345678901234567890,
  "alpha": 1.0,
  "hooks": {
    "Stop": [{"matcher": "*", "hooks": [{"type": "command", "command": "notify-send \"done ✓\"", "timeout": 30}]},
             {"hooks": [{"type": "command", "command": "python3 $HOOKS/tov_hook.py --port 49152"}]}],
    "Elicitation": [{"hooks": [{"type": "command", "command": "x"}]}]
  },
  "model": "opus",
  "limits": {"z": -0.5, "a": 9007199254740993, "m": [1.0, 2, 1e-7]}
})", hooks)));
    QCOMPARE(hooks.install(49152), kInstalled);

    const std::string written = readFile(hooks.settingsPath()).toStdString();
    // ordered_json keeps keys in file order, which QJsonObject would sort.
    const nlohmann::ordered_json settings = nlohmann::ordered_json::parse(written);
    QStringList keys;
    for (const auto& [key, value] : settings.items())
        keys.append(QString::fromStdString(key));
    QCOMPARE(keys, (QStringList{"zeta", "alpha", "hooks", "model", "limits"}));
    QStringList events;
    for (const auto& [key, value] : settings["hooks"].items())
        events.append(QString::fromStdString(key));
    // Existing events keep their place; the missing hook events follow in `hookEvents()` order,
    // and Stop is skipped because it is already there.
    QStringList expectedEvents{"Stop", "Elicitation"};
    for (const QString& event : HookInstaller::hookEvents())
        if (event != QStringLiteral("Stop"))
            expectedEvents.append(event);
    QCOMPARE(events, expectedEvents);

    // Checked on the raw text, as parsing would hide a change in how the number is written.
    QVERIFY2(written.find("\"zeta\": 12345678901234567890,") != std::string::npos, written.c_str());
    QVERIFY2(written.find("\"alpha\": 1.0,") != std::string::npos, written.c_str());
    QVERIFY2(written.find("notify-send \\\"done ✓\\\"") != std::string::npos, written.c_str());
    // Compared through nlohmann's own dump, which prints 1e-7 as 1e-07; this checks values and
    // keeps the integer 9007199254740993 exact.
    QCOMPARE(settings["limits"].dump(), std::string(R"({"z":-0.5,"a":9007199254740993,"m":[1.0,2,1e-07]})"));
    // The old Tov group at port 49152 is dropped, and the own group appended after the user's
    // group takes the last place.
    QCOMPARE(settings["hooks"]["Stop"].dump(),
             R"([{"matcher":"*","hooks":[{"type":"command","command":"notify-send \"done ✓\"","timeout":30}]},)"
                 R"({"hooks":[{"type":"command","command":")" + hooks.hookCommand(49152).toStdString() + R"("}]}])");
}

void TestHookInstaller::refusesWhatItCannotMerge_data()
{
    QTest::addColumn<QByteArray>("content");
    // Each row's `sentence` must follow "Install failed: " exactly, and `details` must match what
    // `install` writes to its details argument.
    QTest::addColumn<QString>("sentence");   // what the message says after "Install failed: "
    QTest::addColumn<QString>("details");    // the JSON reader's words, or nothing

    const QString file = QStringLiteral("~/.claude/settings.json");
    // The column is 1-based at the offending character: `{"hooks": {` takes 11 characters, so the
    // comma sits at column 12.
    QTest::newRow("not JSON") << QByteArray("{\"hooks\": {,}")
                              << file + " is not valid JSON at line 1, column 12."
                              << "syntax error while parsing object key - unexpected ','; expected string literal";
    QTest::newRow("empty file") << QByteArray() << file + " is not valid JSON at line 1, column 1."
                                << "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal";
    // The text is 20 characters long, so the unexpected end is reported at column 21, one past the
    // last character.
    QTest::newRow("cut off") << QByteArray("{\"hooks\": {\"Stop\": [")
                             << file + " is not valid JSON at line 1, column 21."
                             << "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal";
    QTest::newRow("a string at the top") << QByteArray("\"hooks\"")
                                         << "the top level of " + file + " is a string, not an object." << "";
    QTest::newRow("a list at the top") << QByteArray(R"([{"model":"opus","hooks":{}}])")
                                       << "the top level of " + file + " is an array, not an object." << "";
    QTest::newRow("hooks not an object") << QByteArray(R"({"hooks":[1,2],"theme":"dark"})")
                                         << "\"hooks\" in " + file + " is an array, not an object." << "";
    QTest::newRow("an event's value a string") << QByteArray(R"({"hooks":{"Notification":[],"Stop":"off"}})")
                                               << "\"Stop\" in the \"hooks\" of " + file + " is a string, not a list."
                                               << "";
    QTest::newRow("an event's value an object") << QByteArray(R"({"hooks":{"WorktreeRemove":{"hooks":[]}}})")
                                                << "\"WorktreeRemove\" in the \"hooks\" of " + file
                                                       + " is an object, not a list."
                                                << "";
    QTest::newRow("an event's value null") << QByteArray(R"({"hooks":{"PreToolUse":null}})")
                                           << "\"PreToolUse\" in the \"hooks\" of " + file + " is null, not a list."
                                           << "";
    // An object holding 513 nested arrays is 514 levels deep, one level past what is accepted.
    QTest::newRow("nested past the limit") << QByteArray(R"({"a":)") + QByteArray(513, '[') + QByteArray(513, ']') + "}"
                                           << file + " is nested deeper than 512 levels." << "";
    // A depth far beyond the limit gives the same sentence as one just past it.
    QTest::newRow("nested a million deep") << QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']')
                                           << file + " is nested deeper than 512 levels." << "";
    // `{"a":"` fills columns 1 to 6 and the 100000 x's fill 7 to 100006, so the bad byte is at
    // column 100007.
    QTest::newRow("invalid UTF-8, long string")
        << "{\"a\":\"" + QByteArray(100'000, 'x') + "\xff\"}" << file + " is not valid JSON at line 1, column 100007."
        << "syntax error while parsing value - invalid string: ill-formed UTF-8 byte";
    // Just under the 4 MiB Tov reads: with the hook it would pass them, and Tov could not read it again.
    QTest::newRow("the hook would take it past 4 MiB")
        << "{\"notes\":\"" + QByteArray(4 * 1024 * 1024 - 100, 'n') + "\"}"
        << "with the hook, " + file + " would be larger than 4 MiB, which Tov does not read; it was left as it was."
        << "";
}

// A file the installer cannot merge into without losing something is left as it was, byte for byte, with
// nothing beside it, and the message says in one sentence what is wrong with which file, as the user knows
// it (no temporary folder), where it goes wrong in JSON that is not; the reader's words are its details.
void TestHookInstaller::refusesWhatItCannotMerge()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, sentence);
    QFETCH(QString, details);
    const HookInstaller hooks = installer();
    QVERIFY(writeFile(hooks.settingsPath(), content));
    // Set beforehand so the rows with no details prove that `install` clears the text rather than
    // leaving it.
    QString shownDetails = QStringLiteral("stale");
    const QString message = hooks.install(49152, &shownDetails);
    QCOMPARE(message, QStringLiteral("Install failed: ") + sentence);
    QCOMPARE(shownDetails, details);
    // A second attempt meets the same state and gives the same message, so the first left nothing
    // behind that changes the outcome.
    QCOMPARE(hooks.install(49152), message);
    QCOMPARE(readFile(hooks.settingsPath()), content);
    QVERIFY(QFileInfo::exists(hooks.hookScriptPath())); // the script goes first and stays
    // Only settings.json is in the folder: no temporary or backup file is left beside it.
    QCOMPARE(QDir(QFileInfo(hooks.settingsPath()).path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("settings.json")}));
    QVERIFY(!hooks.isInstalled());
}

void TestHookInstaller::readsOnlyARegularFileOfSettingsSize_data()
{
    // `kind` is "fifo", "folder", "link:<target>", "sparse:<bytes>" or "settings:<bytes>"; the
    // part after the colon is the argument.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");   // what the message says of the file; empty: installed

    constexpr qsizetype limit = 4 * 1024 * 1024;
    QTest::newRow("a named pipe") << QStringLiteral("fifo") << QStringLiteral("a named pipe, not a regular file");
    QTest::newRow("a link to /dev/zero") << QStringLiteral("link:/dev/zero")
                                         << QStringLiteral("a character device, not a regular file");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("a folder, not a regular file");
    // Resizing an empty file to 268435456 bytes leaves holes: little disk is used, yet the file
    // reports 256 MiB.
    QTest::newRow("256 MiB, mostly holes") << QStringLiteral("sparse:268435456") << QStringLiteral("larger than 4 MiB");
    QTest::newRow("settings one byte over 4 MiB") << QStringLiteral("settings:%1").arg(limit + 1)
                                                  << QStringLiteral("larger than 4 MiB");
    // The limit is inclusive: exactly 4 MiB is read and installed into.
    QTest::newRow("settings of exactly 4 MiB") << QStringLiteral("settings:%1").arg(limit) << QString();
}

// A settings file that is no regular file is neither waited for nor read, nor is one larger than any real
// settings file: Tov's memory stays where it was, and the message names the file and what it is. The file
// is left as it was.
void TestHookInstaller::readsOnlyARegularFileOfSettingsSize()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const HookInstaller hooks = installer();
    QString error;
    QVERIFY2(hooks.installScript(&error), qPrintable(error)); // so that isInstalled reads the settings
    const QString path = hooks.settingsPath();
    const QByteArray encoded = QFile::encodeName(path);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // Empty for "fifo" and "folder", which have no colon.
    const QString argument = kind.section(QLatin1Char(':'), 1);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind.startsWith(QLatin1String("link:"))) {
        // A symlink at the settings path; following it reaches /dev/zero, a character device with
        // no end.
        QVERIFY(QFile::link(argument, path));
    } else if (kind.startsWith(QLatin1String("sparse:"))) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(argument.toLongLong()));
    } else {
        QVERIFY(writeFile(path, settingsOfSize(argument.toLongLong())));
    }
    // `lstat` describes the path itself, so a link is compared as a link and is not followed to
    // its target.
    struct stat before = {};
    QCOMPARE(::lstat(encoded.constData(), &before), 0);

    bool installedBefore = true;
    QString message;
    qint64 grown = 0;
    {
        // The rescue and the cap live only through the install. The rescue's destructor joins its
        // thread before any check below, and the cap's restores the old data limit.
        const FifoRescue rescue(path);
        const MemoryCap cap;
        // VmHWM is the resident high-water mark, so its rise across `isInstalled` and `install`
        // bounds what they took.
        const qint64 peak = statusKiB("VmHWM");
        installedBefore = hooks.isInstalled();
        message = hooks.install(49152);
        grown = statusKiB("VmHWM") - peak;
        QVERIFY2(!rescue.wasNeeded(), "the installer waited for a writer of the named pipe");
    }
    // 32 * 1024 KiB is 32 MiB, far below the 256 MiB a full read of the sparse file would need.
    QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("memory grew by %1 KiB").arg(grown)));
    // Even with the script installed, none of these settings files counts as installed, since none
    // holds the hook yet.
    QVERIFY(!installedBefore);
    if (reason.isEmpty()) {
        QCOMPARE(message, kInstalled);
        QVERIFY(hooks.isInstalled());
        return;
    }
    QCOMPARE(message, QStringLiteral("Install failed: ~/.claude/settings.json was not read (%1).").arg(reason));
    QVERIFY(!hooks.isInstalled());
    struct stat after = {};
    QCOMPARE(::lstat(encoded.constData(), &after), 0);
    // `st_mode` includes the file type, so a pipe, device, folder or link replaced by a regular
    // file would differ.
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_size, before.st_size);
    // Only the nanosecond part of the modification time is compared; a rewrite would almost surely
    // change it.
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

void TestHookInstaller::settingsFileMode_data()
{
    // 0 means no settings file exists before the install.
    QTest::addColumn<int>("existing");   // the mode of the file before, 0: none
    QTest::addColumn<int>("mode");

    // A file the installer creates is readable by its owner alone; an existing file keeps the mode
    // its owner gave it.
    QTest::newRow("created: the user's alone") << 0 << 0600;
    QTest::newRow("existing: as its owner left it") << 0644 << 0644;
    QTest::newRow("existing, private") << 0600 << 0600;
}

void TestHookInstaller::settingsFileMode()
{
    QFETCH(int, existing);
    QFETCH(int, mode);
    const HookInstaller hooks = installer();
    if (existing != 0) {
        QVERIFY(writeFile(hooks.settingsPath(), "{}"));
        QVERIFY(::chmod(QFile::encodeName(hooks.settingsPath()).constData(), mode_t(existing)) == 0);
    }
    QCOMPARE(hooks.install(49152), kInstalled);
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(hooks.settingsPath()).constData(), &status), 0);
    // 07777 keeps the permission bits together with setuid, setgid and sticky, so any extra bit
    // fails the row.
    QCOMPARE(int(status.st_mode & 07777), mode);
}

void TestHookInstaller::missingScriptLeavesSettingsAlone()
{
    // The script source points into a folder that does not exist.
    const HookInstaller hooks(m_home->path(), m_home->path() + QStringLiteral("/nowhere/tov_hook.py"));
    QCOMPARE(hooks.install(49152),
             QStringLiteral("Install failed: Hook script not found in app bundle. Try reinstalling the app."));
    // The hooks folder is still created, but the settings file is never touched.
    QVERIFY(QFileInfo(QFileInfo(hooks.hookScriptPath()).path()).isDir());
    QVERIFY(!QFileInfo::exists(hooks.settingsPath()));
    QVERIFY(!hooks.isInstalled());
}

// The hook files are the executable's data, in share/tov beside its bin; the build tree has that layout too.
void TestHookInstaller::findsTheShippedFilesFromTheExecutable()
{
    // The shipped script lies in share/tov beside the bin folder's parent, and spaces in the path
    // are kept as they are.
    QCOMPARE(HookInstaller::scriptResourceFor(QStringLiteral("/usr/bin")), QStringLiteral("/usr/share/tov/tov_hook.py"));
    QCOMPARE(HookInstaller::scriptResourceFor(QStringLiteral("/home/a b/.local/bin")),
             QStringLiteral("/home/a b/.local/share/tov/tov_hook.py"));
    // Without a script argument, the installer finds its files from the test executable's own
    // location in the build tree.
    const HookInstaller hooks(m_home->path());
    QCOMPARE(hooks.install(49152), kInstalled);
    QCOMPARE(readFile(hooks.hookScriptPath()), readFile(kScript));
    QCOMPARE(readFile(hooks.hookLauncherPath()), readFile(kLauncher));
}

void TestHookInstaller::symlinkedSettingsKeepTheirLink()
{
    const HookInstaller hooks = installer();
    const QString target = m_home->path() + QStringLiteral("/dotfiles/claude-settings.json");
    QVERIFY(writeFile(target, R"({"theme":"dark"})"));
    QDir().mkpath(m_home->path() + QStringLiteral("/.claude"));
    // A relative link from .claude to the real file in dotfiles.
    QVERIFY(QFile::link(QStringLiteral("../dotfiles/claude-settings.json"), hooks.settingsPath()));

    QCOMPARE(hooks.install(49152), kInstalled);
    // The install writes through the link into its target and leaves the link in place.
    QVERIFY(QFileInfo(hooks.settingsPath()).isSymLink());
    const QJsonObject settings = readJson(target);
    QCOMPARE(settings.value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));
    QCOMPARE(settings.value(QStringLiteral("hooks")).toObject().size(), 18);
    QVERIFY(hooks.isInstalled());
}

void TestHookInstaller::isInstalled_data()
{
    QTest::addColumn<QByteArray>("settings"); // written after an installation with port 4000
    QTest::addColumn<bool>("keepScript");
    QTest::addColumn<bool>("keepLauncher");
    QTest::addColumn<bool>("installed");

    const QByteArray scriptEntry = R"({"hooks":{"Notification":[{"hooks":[{"command":"python3 $HOOKS/tov_hook.py --port 1"}]}]}})";
    // An empty cell keeps the settings as `install(4000)` wrote them: any port counts as
    // installed.
    QTest::newRow("any port") << QByteArray() << true << true << true;
    // Both the script and the launcher must exist for the launcher's own entry to count.
    QTest::newRow("script gone") << QByteArray() << false << true << false;
    QTest::newRow("launcher gone") << QByteArray() << true << false << false;
    QTest::newRow("earlier entry running the script") << scriptEntry << true << true << true;
    // An older entry that runs the script directly counts without the launcher.
    QTest::newRow("earlier entry, launcher never installed") << scriptEntry << true << false << true;
    // A Stop entry whose command is not exactly Tov's does not count.
    QTest::newRow("only other events") << QByteArray(R"({"hooks":{"Stop":[{"hooks":[{"command":"python3 tov_hook.py"}]}]}})")
                                       << true << true << false;
    // An older HTTP entry to localhost's /hook counts.
    QTest::newRow("older url entry") << QByteArray(R"({"hooks":{"Notification":[{"hooks":[{"url":"http://localhost:1/hook"}]}]}})")
                                     << true << true << true;
    QTest::newRow("only the user's own command naming the script")
        << QByteArray(R"({"hooks":{"Notification":[{"hooks":[{"command":"python3 /old/tov_hook.py --port 1"}]}]}})")
        << true << true << false;
    // Malformed settings give false rather than an error.
    QTest::newRow("Notification not a list") << QByteArray(R"({"hooks":{"Notification":{}}})") << true << true << false;
    QTest::newRow("not JSON") << QByteArray("{") << true << true << false;
}

void TestHookInstaller::isInstalled()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, keepScript);
    QFETCH(bool, keepLauncher);
    QFETCH(bool, installed);
    const HookInstaller hooks = installer();
    QCOMPARE(hooks.install(4000), kInstalled);
    // The first group of Stop is the installer's own, and its command is `hookCommand(4000)`.
    const QJsonArray stop = readJson(hooks.settingsPath()).value(QStringLiteral("hooks")).toObject().value(QStringLiteral("Stop")).toArray();
    QCOMPARE(stop.first().toObject().value(QStringLiteral("hooks")).toArray().first().toObject().value(QStringLiteral("command")).toString(),
             hooks.hookCommand(4000));
    QVERIFY(hooks.hookCommand(4000).endsWith(QStringLiteral(" --port 4000")));
    // An empty cell leaves the installer's own file.
    if (!settings.isEmpty())
        QVERIFY(writeFile(hooks.settingsPath(), inHome(settings, hooks)));
    if (!keepScript)
        QVERIFY(QFile::remove(hooks.hookScriptPath()));
    if (!keepLauncher)
        QVERIFY(QFile::remove(hooks.hookLauncherPath()));
    QCOMPARE(hooks.isInstalled(), installed);
}

void TestHookInstaller::hookCommand_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("command");

    // A plain path is written bare; the interpreter runs with -I -S in every row.
    QTest::newRow("plain") << QStringLiteral("/Users/user") << QStringLiteral("python3 -I -S /Users/user/.claude/hooks/tov_hook_launcher.py --port 49152");
    // A path needing quotes is put in single quotes.
    QTest::newRow("space") << QStringLiteral("/home/a b") << QStringLiteral("python3 -I -S '/home/a b/.claude/hooks/tov_hook_launcher.py' --port 49152");
    // A single quote inside the path is written as '\'', which closes the quote, adds an escaped
    // quote and reopens it.
    QTest::newRow("quote") << QStringLiteral("/home/o'neil") << QStringLiteral("python3 -I -S '/home/o'\\''neil/.claude/hooks/tov_hook_launcher.py' --port 49152");
    // Inside single quotes the shell expands nothing, so $(x) and ; stay part of the path.
    QTest::newRow("shell characters") << QStringLiteral("/home/$(x);y") << QStringLiteral("python3 -I -S '/home/$(x);y/.claude/hooks/tov_hook_launcher.py' --port 49152");
}

void TestHookInstaller::hookCommand()
{
    QFETCH(QString, home);
    QFETCH(QString, command);
    QCOMPARE(HookInstaller(home, kScript).hookCommand(49152), command);
}

void TestHookInstaller::installedCommandForwardsEvents_data()
{
    QTest::addColumn<QString>("before");   // what the hooks folder holds before the installation
    // Whether a compiled tov_hook module is in __pycache__ after the hook has run.
    QTest::addColumn<bool>("cached");      // whether the call leaves the compiled module behind

    QTest::newRow("fresh folder") << QString() << true;
    // A file of that name stops Python from making the folder, so no compiled module can be left.
    QTest::newRow("no cache folder can be made") << QStringLiteral("a file named __pycache__") << false;
    QTest::newRow("module compiled from an earlier script") << QStringLiteral("a stale compiled module") << true;
}

// The registered command, run through the shell as Claude Code runs it, reaches a real hook server.
void TestHookInstaller::installedCommandForwardsEvents()
{
    QFETCH(QString, before);
    QFETCH(bool, cached);
    const HookInstaller hooks = installer();
    const QString folder = QFileInfo(hooks.hookScriptPath()).path();
    const QString cache = folder + QStringLiteral("/__pycache__");
    // Each row sets up the hooks folder before the install: a plain file at __pycache__, or a
    // stale compiled module.
    if (before.startsWith(QStringLiteral("a file"))) {
        QVERIFY(writeFile(cache, "not a folder"));
    } else if (before.startsWith(QStringLiteral("a stale"))) {
        // A module that sends nothing, compiled so that Python trusts it without looking at the source.
        QVERIFY(writeFile(hooks.hookScriptPath(), "def run(argv):\n    pass\n"));
        // An UNCHECKED_HASH module is used without checking the source. The install then copies
        // the real script over, so the event arriving below shows the launcher does not run this
        // stale module.
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral("-c"),
                                    QStringLiteral("import py_compile, sys; py_compile.compile(sys.argv[1], "
                                                   "invalidation_mode=py_compile.PycInvalidationMode.UNCHECKED_HASH)"),
                                    hooks.hookScriptPath()}),
                 0);
        QVERIFY(!QDir(cache).entryList({QStringLiteral("tov_hook.*.pyc")}).isEmpty());
    }

    // Port 0 lets the system pick a port; `listeningPort` reads it once the server listens.
    HTTPHookServer server(0);
    QStringList received;
    // Collects the session id of each event the server hands over.
    server.setOnEventReceived([&](const HookEvent& event) { received.append(event.sessionID); });
    server.start();
    QTRY_VERIFY_WITH_TIMEOUT(server.listeningPort() != 0, 10000);
    QCOMPARE(hooks.install(server.listeningPort()), kInstalled);

    // A module of the same name in the working folder or on PYTHONPATH is not the one the launcher loads.
    QTemporaryDir elsewhere;
    // A decoy that exits with 3; the exit code of 0 below shows it was not run.
    QVERIFY(writeFile(elsewhere.filePath(QStringLiteral("tov_hook.py")), "import sys\nsys.exit(3)\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONPATH"), elsewhere.path());
    // The first PreToolUse line of the recorded session is the event sent.
    QFile events(QStringLiteral(TOV_SOURCE_DIR "/tests/fixtures/claude-code-2.1.346/hooks-edit.jsonl"));
    QVERIFY(events.open(QIODevice::ReadOnly));
    QByteArray event;
    for (const QByteArray& line : events.readAll().split('\n')) {
        if (line.contains("\"hook_event_name\":\"PreToolUse\"")) {
            event = line;
            break;
        }
    }
    QProcess hook;
    hook.setProcessEnvironment(environment);
    hook.setWorkingDirectory(elsewhere.path());
    // Run through /bin/sh -c so the command's quoting is read exactly as a shell reads it.
    hook.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), hooks.hookCommand(server.listeningPort())});
    QVERIFY(hook.waitForStarted());
    hook.write(event);
    hook.closeWriteChannel();
    // The server hands its events to this thread, so the test keeps its event loop running while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(hook.state() == QProcess::NotRunning, 30000);
    QCOMPARE(hook.exitCode(), 0);
    // Exactly one event arrives, with the session id the fixture line decodes to.
    QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{HookEvent::decode(event)->sessionID}, 10000);
    // The server is stopped, and its IO threads with it, before `received`, which its callback
    // fills, goes out of scope.
    server.stop();
    server.stopIoThreads();
    QCOMPARE(!QDir(cache).entryList({QStringLiteral("tov_hook.*.pyc")}, QDir::Files).isEmpty(), cached);
}

// An installation that could not write its files is tried again; a try that meets another trouble (the user
// editing the settings, not JSON for a while) says that one in place of the first, and tries on; the mended
// file is installed into, and the notice goes.
void TestHookInstaller::triesAgainAndSaysTheTroubleItMeets()
{
    const HookInstaller hooks = installer();
    // A folder where the hook script goes: it cannot be written.
    QVERIFY(QDir().mkpath(hooks.hookScriptPath()));
    // A folder at the script's path makes the copy fail, and the message names that path and
    // promises a retry.
    const QString failed = hooks.install(49152);
    QVERIFY2(failed.startsWith(QStringLiteral("Install failed: ") + hooks.hookScriptPath() + QStringLiteral(" could not be written"))
                 && failed.endsWith(QStringLiteral(" Tov tries again once it can.")),
             qPrintable(failed));
    const QString unwritten = QStringLiteral("Tov could not install its hook: ") + hooks.hookScriptPath();
    // One notice names the unwritable script.
    QCOMPARE(UserNotices::shared().all().filter(unwritten).size(), 1);

    // With the obstacle gone, the settings are broken instead, so the retry meets a different
    // trouble.
    QVERIFY(QDir(hooks.hookScriptPath()).removeRecursively());
    QVERIFY(writeFile(hooks.settingsPath(), "{\"model\": "));
    const QString notJson = QStringLiteral("Tov could not install its hook: ~/.claude/settings.json is not valid JSON");
    // Within 20 s the not-JSON notice appears, and the first notice is gone.
    QTRY_COMPARE_WITH_TIMEOUT(UserNotices::shared().all().filter(notJson).size(), 1, 20'000);
    QVERIFY(UserNotices::shared().all().filter(unwritten).isEmpty());

    // Once the file is valid again, a retry installs and every notice of this kind goes.
    QVERIFY(writeFile(hooks.settingsPath(), R"({"model": "opus"})"));
    QTRY_VERIFY_WITH_TIMEOUT(hooks.isInstalled(), 30'000);
    QTRY_VERIFY_WITH_TIMEOUT(UserNotices::shared().all().filter(QStringLiteral("Tov could not install its hook")).isEmpty(),
                             10'000);
    // The user's own setting survives the retried install.
    QCOMPARE(readJson(hooks.settingsPath()).value(QStringLiteral("model")).toString(), QStringLiteral("opus"));
    // Notices left in the shared list are dismissed, so they are gone before anything else reads
    // `UserNotices::shared()`.
    for (const QString& notice : UserNotices::shared().all())
        UserNotices::shared().dismiss(notice);
}

// A QCoreApplication without a GUI runs every test slot in order.
QTEST_GUILESS_MAIN(TestHookInstaller)
#include "tst_hookinstaller.moc"
