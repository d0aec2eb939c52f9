/*
 * Checks Defaults, a settings store kept as one JSON object in a file. Reads go through typed
 * getters that each return an optional, and the readAll and compareReads helpers bundle all five,
 * so a table row states what every typed view of one stored value must give. Further tests check
 * that writes survive a reload and emit changed once per call, and that the file is owner-only.
 * They also check writes through a symbolic link and past a hard link, that an unreadable file is
 * moved aside with one notice and a log line, and where standard() keeps its file.
 */
#include "platform/defaults.h"

#include "core/debuglog.h"
#include "core/usernotices.h"
#include "fiforescue.h"
#include "sessions/unusablefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What each typed read gives; an invalid QVariant stands for "absent".
struct Reads {
    // Filled by readAll from the five getters for one key.
    QVariant boolean, integer, number, text, textList;
};

template <typename T>
QVariant found(const std::optional<T>& value)
{
    // An empty optional becomes an invalid QVariant, which the comparisons treat as absent.
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Reads one key through every typed getter in turn, so one call records how each type sees the
// same stored value.
Reads readAll(const Defaults& defaults, const QString& key)
{
    return {found(defaults.boolValue(key)), found(defaults.integerValue(key)), found(defaults.doubleValue(key)),
            found(defaults.stringValue(key)), found(defaults.stringListValue(key))};
}

// Compares field by field, so a failure names the typed read that differed.
void compareReads(const Reads& actual, const Reads& expected)
{
    QCOMPARE(actual.boolean, expected.boolean);
    QCOMPARE(actual.integer, expected.integer);
    QCOMPARE(actual.number, expected.number);
    QCOMPARE(actual.text, expected.text);
    QCOMPARE(actual.textList, expected.textList);
}

QVariant integer(qint64 value) { return QVariant::fromValue(value); }

} // namespace

class TestDefaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsStoredFileTyped_data();
    void readsStoredFileTyped();
    void writtenValuesSurviveReload_data();
    void writtenValuesSurviveReload();
    void everyWriteSignalsOnce();
    void fileIsItsOwnersAlone();
    void linkedFileKeepsItsLink();
    void hardLinkedFileKeepsTheOtherFile();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void standardLivesInConfigFolder();

private:
    QTemporaryDir m_dir;
};

void TestDefaults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Keeps anything written under the data folder inside the temporary folder, apart from the
    // user's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("data")));
}

// Each row stores one JSON value under "key" and lists what each typed read gives; reads never
// convert, so "false" as text is no boolean and "15" as text no integer.
void TestDefaults::readsStoredFileTyped_data()
{
    QTest::addColumn<QByteArray>("stored"); // the JSON value kept under the key; empty: no such key
    QTest::addColumn<QVariant>("boolean");
    QTest::addColumn<QVariant>("integer");
    QTest::addColumn<QVariant>("number");
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QVariant>("textList");

    const QVariant none;
    QTest::newRow("absent") << QByteArray() << none << none << none << none << none;
    QTest::newRow("false") << QByteArray("false") << QVariant(false) << none << none << none << none;
    QTest::newRow("true") << QByteArray("true") << QVariant(true) << none << none << none << none;
    QTest::newRow("false as text") << QByteArray(R"("false")") << none << none << none << QVariant("false") << none;
    // A whole number serves both the integer read and the number read.
    QTest::newRow("zero") << QByteArray("0") << none << integer(0) << QVariant(0.0) << none << none;
    // The integer read keeps every digit, while the number read is compared with a double literal
    // written with the same digits.
    QTest::newRow("large integer") << QByteArray("9007199254740993") << none << integer(9007199254740993)
                                   << QVariant(9007199254740993.0) << none << none;
    QTest::newRow("fraction") << QByteArray("2.5") << none << none << QVariant(2.5) << none << none;
    QTest::newRow("number as text") << QByteArray(R"("15")") << none << none << none << QVariant("15") << none;
    QTest::newRow("text list") << QByteArray(R"(["a","b"])") << none << none << none << none
                               << QVariant(QStringList{"a", "b"});
    // A list whose items are not all text is no text list.
    QTest::newRow("list of numbers") << QByteArray("[1,2]") << none << none << none << none << none;
    // A stored null reads as absent from every getter, and contains reports false for it.
    QTest::newRow("null") << QByteArray("null") << none << none << none << none << none;
    QTest::newRow("object") << QByteArray(R"({"a":1})") << none << none << none << none << none;
}

void TestDefaults::readsStoredFileTyped()
{
    QFETCH(QByteArray, stored);
    QFETCH(QVariant, boolean);
    QFETCH(QVariant, integer);
    QFETCH(QVariant, number);
    QFETCH(QVariant, text);
    QFETCH(QVariant, textList);

    const QString path = m_dir.filePath(QStringLiteral("%1.json").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // "other" keeps the object non-empty in every row, so the absent row tests a missing key and
    // not an empty file.
    file.write(stored.isEmpty() ? QByteArray(R"({"other": true})")
                                : R"({"other": true, "key": )" + stored + "}");
    file.close();

    Defaults defaults(path);
    compareReads(readAll(defaults, "key"), {boolean, integer, number, text, textList});
    // contains must be true exactly when some typed read finds the value; the integer column is
    // not needed since each integer row also has a number, and the null and object rows give false
    // although the key is stored.
    QCOMPARE(defaults.contains("key"), boolean.isValid() || number.isValid() || text.isValid() || textList.isValid());
}

// Each row writes one value and gives the compact JSON the file must hold for it.
void TestDefaults::writtenValuesSurviveReload_data()
{
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QByteArray>("json"); // how the file keeps it

    QTest::newRow("false") << QVariant(false) << QByteArray("false");
    QTest::newRow("true") << QVariant(true) << QByteArray("true");
    QTest::newRow("int") << QVariant(15) << QByteArray("15");
    // A 64-bit value must stay an integer literal in the file, with no trip through a double.
    QTest::newRow("64-bit integer") << integer(Q_INT64_C(9007199254740993)) << QByteArray("9007199254740993");
    QTest::newRow("double") << QVariant(0.25) << QByteArray("0.25");
    QTest::newRow("text") << QVariant("notch") << QByteArray(R"("notch")");
    QTest::newRow("empty text") << QVariant("") << QByteArray(R"("")");
    QTest::newRow("text list") << QVariant(QStringList{"Glass", "Ping"}) << QByteArray(R"(["Glass","Ping"])");
}

void TestDefaults::writtenValuesSurviveReload()
{
    QFETCH(QVariant, written);
    QFETCH(QByteArray, json);

    const QString path = m_dir.filePath(QStringLiteral("written-%1.json").arg(QTest::currentDataTag()));
    // The reads taken right after the write, from the writing instance, are what a reload must
    // reproduce.
    Reads expected;
    {
        Defaults defaults(path);
        defaults.setValue("key", written);
        expected = readAll(defaults, "key");
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject onDisk = QJsonDocument::fromJson(file.readAll()).object();
    // The stored value is wrapped in a one-key object because QJsonDocument serialises only
    // objects and arrays; compact form makes the check byte for byte, e.g. {"k":0.25} for the
    // double row.
    QCOMPARE(QJsonDocument(QJsonObject{{"k", onDisk.value("key")}}).toJson(QJsonDocument::Compact),
             R"({"k":)" + json + "}");

    // A fresh instance on the same path sees only what reached the file, the writer having been
    // destroyed at the end of the block.
    Defaults reloaded(path);
    compareReads(readAll(reloaded, "key"), expected);
}

// Five calls give five changed signals, in call order, each carrying the key as its first
// argument.
void TestDefaults::everyWriteSignalsOnce()
{
    Defaults defaults(m_dir.filePath("signals.json"));
    QSignalSpy changed(&defaults, &Defaults::changed);
    defaults.setValue("notifications_enabled", false);
    defaults.setValue("notifications_enabled", false); // the same value again is still a write
    defaults.setValue("displayMode", "both");
    defaults.remove("displayMode");
    defaults.remove("never_written");

    QStringList keys;
    for (const QList<QVariant>& arguments : changed)
        keys.append(arguments.at(0).toString());
    QCOMPARE(keys, (QStringList{"notifications_enabled", "notifications_enabled", "displayMode", "displayMode",
                                "never_written"}));
    QCOMPARE(defaults.boolValue("notifications_enabled"), std::optional<bool>(false));
    QVERIFY(!defaults.contains("displayMode"));
}

// The settings file Tov creates is readable by its owner only, from its first write on.
void TestDefaults::fileIsItsOwnersAlone()
{
    const QString path = m_dir.filePath("private/defaults.json");
    Defaults defaults(path);
    // Constructing Defaults creates nothing; the folder and the file appear only at the first
    // write.
    QVERIFY(!QFileInfo::exists(path));
    defaults.setValue("displayMode", "notch");
    // QFileInfo sets the User flags for the current user, who owns the file here, so they match
    // the Owner flags; group and others get nothing.
    QCOMPARE(QFileInfo(path).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    defaults.setValue("displayMode", "both");
    // A second write keeps the mode, so whatever replaces the file is created owner-only too.
    QCOMPARE(QFileInfo(path).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(Defaults(path).stringValue("displayMode"), std::optional<QString>("both"));
}

// Settings kept in a dotfiles folder, linked to where Tov looks: each write goes to the file the link names,
// and the link stays.
void TestDefaults::linkedFileKeepsItsLink()
{
    const QString kept = m_dir.filePath("dotfiles/tov-defaults.json");
    const QString path = m_dir.filePath("linked/defaults.json");
    QVERIFY(QDir().mkpath(QFileInfo(kept).path()) && QDir().mkpath(QFileInfo(path).path()));
    {
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(R"({"displayMode": "notch"})") > 0);
    }
    // path becomes a symbolic link to kept before Defaults opens it.
    QVERIFY(QFile::link(kept, path));
    Defaults defaults(path);
    QCOMPARE(defaults.stringValue("displayMode"), std::optional<QString>("notch"));
    defaults.setValue("displayMode", "both");
    // After the write path is still a link to kept, and kept itself holds the new value.
    QCOMPARE(QFileInfo(path).symLinkTarget(), kept);
    QCOMPARE(Defaults(kept).stringValue("displayMode"), std::optional<QString>("both"));
}

// Settings at a second name of another file (a hard link to ~/notes.json): Tov reads them, and writes a file
// of its own in their place, its owner's alone; the other file, its text and its mode, stays as it was.
void TestDefaults::hardLinkedFileKeepsTheOtherFile()
{
    const QString other = m_dir.filePath("hardlinked/notes.json");
    const QString path = m_dir.filePath("hardlinked/defaults.json");
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const QByteArray otherText = R"({"displayMode": "notch"})";
    {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(otherText) > 0);
    }
    // The other file gets a mode other than owner-only, so any change to it would show.
    QVERIFY(QFile::setPermissions(other, QFile::Permissions(0x6644)));
    // ::link gives the same file a second name, so a write through that name would also change
    // notes.json.
    QCOMPARE(::link(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    Defaults defaults(path);
    QCOMPARE(defaults.stringValue("displayMode"), std::optional<QString>("notch"));
    defaults.setValue("displayMode", "both");
    QCOMPARE(Defaults(path).stringValue("displayMode"), std::optional<QString>("both"));
    // path now holds the new value with an owner-only mode, while the lines below check that the
    // other file kept its bytes and its mode.
    QCOMPARE(QFileInfo(path).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QFile file(other);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), otherText);
    QCOMPARE(int(file.permissions()), 0x6644);
}

// A file that cannot be read as settings (not JSON, a named pipe, one larger than any settings file, a
// folder) is neither waited for nor read whole: it is moved aside as it is, never replaced, the user is
// told, and the settings start anew.
void TestDefaults::unreadableFileIsKeptAside_data()
{
    // found names the kind of file to make; problem is text the user notice must contain.
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not JSON") << "broken" << "not a JSON object";
    QTest::newRow("a named pipe") << "pipe" << "a named pipe, not a regular file";
    QTest::newRow("larger than any settings file") << "holes" << "larger than 1 MiB";
    QTest::newRow("a folder") << "folder" << "a folder, not a regular file";
}

void TestDefaults::unreadableFileIsKeptAside()
{
    QFETCH(QString, found);
    QFETCH(QString, problem);
    // A folder per row, so exactly one aside copy can be found in it.
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    const QByteArray broken = R"({"displayMode": "notch", "sound_enabled": tru)";
    // The not-JSON case is made at the broken text's own length; every other kind gets a size of 1
    // << 30 bytes.
    if (found == QLatin1String("broken"))
        QVERIFY(unusable::make(path, "holes", broken.size(), broken));
    else
        QVERIFY(unusable::make(path, found, Q_INT64_C(1) << 30, broken));   // a gigabyte that costs no disk
    // Recorded to show later that the copy kept aside is unchanged.
    const QString before = unusable::shapeOf(path);
    const QStringList noticesBefore = UserNotices::shared().all();

    std::unique_ptr<Defaults> opened;
    {
        // Only the pipe case gets a rescue, and it must report it was not needed, so the Defaults
        // constructor returned by itself.
        const auto rescue = found == QLatin1String("pipe") ? std::make_unique<FifoRescue>(path) : nullptr;
        opened = std::make_unique<Defaults>(path);
        QVERIFY(!rescue || !rescue->wasNeeded());
    }
    Defaults& defaults = *opened;
    // None of the broken file's settings are read; the store starts empty.
    QCOMPARE(defaults.stringValue("displayMode"), std::nullopt);
    defaults.setValue("notifications_enabled", true);

    // QDir::System is needed for a named pipe to be listed.
    const QStringList kept = QDir(dir.path()).entryList({"defaults.json.unusable-*"}, QDir::AllEntries | QDir::System);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(unusable::shapeOf(dir.filePath(kept.first())), before);
    QCOMPARE(Defaults(path).boolValue("notifications_enabled"), std::optional<bool>(true));
    // Only notices added during this row are counted; exactly one is expected, naming the problem
    // and the aside path.
    const QStringList told = UserNotices::shared().all().mid(noticesBefore.size());
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(problem) && told.first().contains(dir.filePath(kept.first())),
             qPrintable(told.first()));
    // Dismissed so the shared notice list is as it was for later tests.
    UserNotices::shared().dismiss(told.first());
    QFile log(debugLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The debug log must record the failed read with the original path.
    QVERIFY(log.readAll().contains("] Defaults: could not read " + QFile::encodeName(path)));
}

void TestDefaults::standardLivesInConfigFolder()
{
    // Set before the first call to standard(), whose file path is checked against it below.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
    Defaults& standard = Defaults::standard();
    QCOMPARE(standard.filePath(), m_dir.filePath("config/Tov/defaults.json"));
    // Every call gives the same instance.
    QCOMPARE(&Defaults::standard(), &standard);
    standard.setValue("hasCompletedOnboarding", true);
    // The first write creates the file, along with its folders.
    QVERIFY(QFile::exists(standard.filePath()));
}

QTEST_GUILESS_MAIN(TestDefaults)
#include "tst_defaults.moc"
