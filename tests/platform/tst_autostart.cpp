/*
 * Tests the launch-at-login entry against a fresh temporary config folder for each test function,
 * so no entry a test writes is seen by the next. One set of tests quotes executable paths for the
 * Exec line, parses them back and writes them through a real file. Another checks the entry's
 * fixed location and that enabling and disabling leave one file or none. Others feed entries
 * written by other tools to isEnabled, point enable and disable at paths that cannot be written,
 * and resolve the config home from XDG_CONFIG_HOME.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Launch at login against a temporary config folder: the entry written, read back and removed, and the
// Exec quoting that a desktop's session reads back as the same path.
class TestAutostart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Made anew before each test function, so entries and blocker files from one function never
    // reach another.
    void init() { m_config = std::make_unique<QTemporaryDir>(); }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("written");   // empty: check only that it reads back
        QTest::newRow("plain") << "/usr/bin/tov" << R"("/usr/bin/tov")";
        // A lone percent sign would begin an Exec field code, so it is written doubled.
        QTest::newRow("spaces and a percent sign") << "/opt/My Tools/100% tov" << R"("/opt/My Tools/100%% tov")";
        QTest::newRow("percent before a letter") << "/opt/%u/tov" << R"("/opt/%%u/tov")";
        // Two levels of escaping: the quote gets a backslash inside the quoted argument, then that
        // backslash is doubled as a string value escape, giving \\" in the file.
        QTest::newRow("double quote") << R"(/opt/say "hi"/tov)" << R"("/opt/say \\"hi\\"/tov")";
        QTest::newRow("dollar and backtick") << "/opt/$HOME/`id`/tov" << R"("/opt/\\$HOME/\\`id\\`/tov")";
        // The same two levels on a backslash: one becomes two inside the quotes, and each of those
        // becomes two in the file, so four in all.
        QTest::newRow("backslash: four in the file") << R"(/opt/a\b/tov)" << R"("/opt/a\\\\b/tov")";
        // The raw string holds backslash-n and backslash-t: the value's escapes, so the line feed
        // never breaks the Exec line.
        QTest::newRow("line feed and tab") << "/opt/a\nb\tc/tov" << R"("/opt/a\nb\tc/tov")";
        // No exact text is fixed for these rows; only the round trip below is checked.
        QTest::newRow("shell characters stay inside the quotes") << "/opt/a;b|c&d>e<f*g?h#i(j)~'k/tov" << "";
        QTest::newRow("not ASCII") << "/home/zoë/προγράμματα/tov" << "";
    }

    void execQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, written);
        const QString argument = Autostart::execArgument(path);
        if (!written.isEmpty())
            QCOMPARE(argument, written);
        QVERIFY2(!argument.contains(QLatin1Char('\n')), "a value never spans two lines");
        // Parsing the argument back must give exactly one argument equal to the path, not a split
        // or shortened one.
        QCOMPARE(Autostart::execArguments(argument), std::optional<QStringList>(QStringList{path}));

        // Written and read back through the file.
        const Autostart autostart(m_config->path(), path);
        QString error;
        QVERIFY2(autostart.enable(&error), qPrintable(error));
        QFile file(autostart.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QCOMPARE(text, Autostart::entryText(path));
        // The Exec line must hold the quoted argument whole, between two line feeds.
        QVERIFY(text.contains(QStringLiteral("\nExec=") + argument + QLatin1Char('\n')));
        QVERIFY(autostart.isEnabled());
    }

    void entryNamesThisExecutable()
    {
        const QString tov = QStringLiteral("/opt/My Tools/100% tov");
        const Autostart autostart(m_config->path(), tov);
        // The entry's name is fixed and does not follow the executable's path, which here has
        // spaces and a percent sign.
        QCOMPARE(autostart.entryPath(), m_config->path() + QStringLiteral("/autostart/tov.desktop"));
        QVERIFY(!autostart.isEnabled());
        QVERIFY(autostart.enable());
        QVERIFY(autostart.isEnabled());
        // Written whole through a file of its own: nothing is left beside the entry.
        QCOMPARE(QDir(m_config->filePath("autostart")).entryList(QDir::Files | QDir::Hidden), QStringList{"tov.desktop"});
        const QString text = Autostart::entryText(tov);
        for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Tovarine\n", "\nIcon=tov\n"})
            QVERIFY2(text.contains(QLatin1String(line)), line);

        // An entry starting another executable does not register this one; enabling again replaces it.
        const Autostart other(m_config->path(), QStringLiteral("/usr/local/bin/tov"));
        QVERIFY(!other.isEnabled());
        QVERIFY(other.enable());
        QVERIFY(other.isEnabled());
        QVERIFY(!autostart.isEnabled());

        QVERIFY(autostart.disable());
        QVERIFY(!QFile::exists(autostart.entryPath()));
        QVERIFY(!autostart.isEnabled());
        QVERIFY2(autostart.disable(), "removing what is not there succeeds");
    }

    void readsEntriesOfOtherWriters_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("unquoted path") << QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/tov\n") << true;
        QTest::newRow("with arguments") << QByteArray("[Desktop Entry]\nExec=/usr/bin/tov --port 49152\n") << true;
        QTest::newRow("spaces around the equals sign") << QByteArray("[Desktop Entry]\nExec = \"/usr/bin/tov\"\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=/usr/bin/tov\nHidden=true\n") << false;
        // The program must equal the executable's path; a name that only starts with it does not
        // count.
        QTest::newRow("another program") << QByteArray("[Desktop Entry]\nExec=/usr/bin/tovx\n") << false;
        // Only Exec in the [Desktop Entry] group counts.
        QTest::newRow("Exec only in another group") << QByteArray("[Desktop Entry]\nName=Tov\n[Desktop Action x]\nExec=/usr/bin/tov\n") << false;
        // An Exec value that cannot be parsed counts as not enabled.
        QTest::newRow("quote left open") << QByteArray("[Desktop Entry]\nExec=\"/usr/bin/tov\n") << false;
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nName=Tovarine\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void readsEntriesOfOtherWriters()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, enabled);
        const Autostart autostart(m_config->path(), QStringLiteral("/usr/bin/tov"));
        // The entry is written by hand here, so its folder must exist first.
        QVERIFY(QDir().mkpath(m_config->filePath("autostart")));
        QFile file(autostart.entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(entry);
        file.close();
        QCOMPARE(autostart.isEnabled(), enabled);
    }

    void failuresAreReported()
    {
        // The config folder is a file: no folder can be made under it.
        QFile blocker(m_config->filePath("config"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A regular file stands as the config folder, so the autostart folder cannot be made below
        // it.
        const Autostart unwritable(blocker.fileName(), QStringLiteral("/usr/bin/tov"));
        QString error;
        QVERIFY(!unwritable.enable(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!unwritable.isEnabled());

        // The entry is a folder with something in it: it can be neither written nor removed.
        const Autostart blocked(m_config->path(), QStringLiteral("/usr/bin/tov"));
        // A non-empty folder at the entry's path blocks both writing the file and removing it.
        QVERIFY(QDir().mkpath(blocked.entryPath() + QStringLiteral("/inside")));
        error.clear();
        QVERIFY(!blocked.enable(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!blocked.isEnabled());
        error.clear();
        QVERIFY(!blocked.disable(&error));
        QVERIFY(!error.isEmpty());
    }

    void configHomeFollowsTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value");   // null: unset
        QTest::addColumn<QString>("configHome");
        const QString fallback = QDir::homePath() + QStringLiteral("/.config");
        QTest::newRow("set") << QByteArray("/srv/config") << "/srv/config";
        QTest::newRow("unset") << QByteArray() << fallback;
        QTest::newRow("empty") << QByteArray("") << fallback;
        // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
        QTest::newRow("relative: ignored") << QByteArray("config") << fallback;
    }

    void configHomeFollowsTheEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, configHome);
        // The environment is shared by the whole process, so its prior state is saved here and put
        // back afterwards.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        if (value.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", value);
        const QString found = Autostart::defaultConfigHome();
        // Restored before QCOMPARE, since a failing compare returns at once and would skip the
        // restore.
        if (wasSet)
            qputenv("XDG_CONFIG_HOME", saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(found, configHome);
    }

private:
    std::unique_ptr<QTemporaryDir> m_config;
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
