/*
 * Checks Settings against a Defaults store kept in a JSON file inside a temporary folder, which
 * init replaces before each test function and before each data row, so no stored key carries over
 * between cases. Each case writes raw values straight into the Defaults, builds a Settings over it
 * and compares what Settings reports, mostly through Qt properties looked up by name. Rows cover
 * how each kind of key treats absent, wrongly typed or unknown values, and how writes and removals
 * reach every Settings that shares the store.
 */
#include "platform/defaults.h"
#include "platform/settings.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The typed settings read each key by its rule, write through the defaults at once, and notify whoever
// wrote the key.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void readingRules_data();
    void readingRules();
    void writesGoThroughAndEveryWriterNotifies();
    void claudePathIsAnExecutableFile_data();
    void claudePathIsAnExecutableFile();
    void sessionsWindowPlace_data();
    void sessionsWindowPlace();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
};

// Runs before every row of every data-driven test, so each row starts from a fresh, empty store.
void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<Defaults>(m_dir->filePath(QStringLiteral("defaults.json")));
}

void TestSettings::readingRules_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");   // invalid: absent
    QTest::addColumn<QVariant>("read");

    const QVariant absent;
    // A switch reads as off only for a stored boolean false: the text "false" and the number 0
    // below both leave it on.
    QTest::newRow("switch absent is on") << "notificationsEnabled" << "notifications_enabled" << absent << QVariant(true);
    QTest::newRow("switch false is off") << "notifyPermission" << "notify_permission" << QVariant(false) << QVariant(false);
    QTest::newRow("switch true is on") << "notifyTaskComplete" << "notify_taskComplete" << QVariant(true) << QVariant(true);
    QTest::newRow("switch holding a text is on") << "soundsEnabled" << "sounds_enabled" << QVariant("false") << QVariant(true);
    QTest::newRow("switch holding a number is on") << "notifyQuestion" << "notify_question" << QVariant(0) << QVariant(true);
    // Onboarding counts as done only for a stored boolean true, so the text "true" does not count.
    QTest::newRow("onboarding absent is not done") << "hasCompletedOnboarding" << "hasCompletedOnboarding" << absent << QVariant(false);
    QTest::newRow("onboarding as text is not done") << "hasCompletedOnboarding" << "hasCompletedOnboarding" << QVariant("true") << QVariant(false);
    QTest::newRow("display mode absent") << "displayMode" << "displayMode" << absent << QVariant("menuBar");
    QTest::newRow("display mode notch") << "displayMode" << "displayMode" << QVariant("notch") << QVariant("notch");
    QTest::newRow("display mode both") << "displayMode" << "displayMode" << QVariant("both") << QVariant("both");
    // Display modes match exactly, case included: "Notch" is unknown and falls back to "menuBar",
    // as does a boolean.
    QTest::newRow("display mode unknown") << "displayMode" << "displayMode" << QVariant("Notch") << QVariant("menuBar");
    QTest::newRow("display mode not a text") << "displayMode" << "displayMode" << QVariant(true) << QVariant("menuBar");
    QTest::newRow("permission sound default") << "soundPermissionPrompt" << "sound_permissionPrompt" << absent << QVariant("system:Blow");
    QTest::newRow("task sound default") << "soundTaskComplete" << "sound_taskComplete" << absent << QVariant("system:Glass");
    QTest::newRow("question sound default") << "soundQuestion" << "sound_question" << absent << QVariant("system:Purr");
    QTest::newRow("sound chosen") << "soundQuestion" << "sound_question" << QVariant("none") << QVariant("none");
    QTest::newRow("python default") << "pythonPath" << "python_path" << absent << QVariant("/usr/bin/python3");
}

void TestSettings::readingRules()
{
    QFETCH(QString, property);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, read);

    // Absent rows leave the key unset so the read shows the built-in default.
    if (stored.isValid())
        m_defaults->setValue(key, stored);
    Settings settings(*m_defaults);
    // The property is found by name through the meta-object, so the property column must name a
    // declared Q_PROPERTY; an unknown name yields an invalid QVariant and the comparison fails.
    QCOMPARE(settings.property(property.toUtf8().constData()), read);
}

void TestSettings::writesGoThroughAndEveryWriterNotifies()
{
    Settings settings(*m_defaults);
    Settings other(*m_defaults);
    // The spy watches the Settings that did not write, showing that a write through one Settings
    // reaches every Settings over the same Defaults.
    QSignalSpy notified(&other, &Settings::notifyQuestionChanged);
    QSignalSpy unrelated(&other, &Settings::displayModeChanged);

    // setProperty returns true only for a declared property, so this also proves the write went
    // through the property system.
    QVERIFY(settings.setProperty("notifyQuestion", false));
    QCOMPARE(m_defaults->boolValue(QStringLiteral("notify_question")), std::optional<bool>(false));
    QCOMPARE(notified.count(), 1);
    QVERIFY(!other.notifyQuestion());

    // Removing the key on the Defaults itself, not through a Settings, still notifies, and the
    // read falls back to the switch's default of on.
    m_defaults->remove(QStringLiteral("notify_question"));
    QCOMPARE(notified.count(), 2);
    QVERIFY(other.notifyQuestion());
    // Zero here shows that notification is per key: changing notify_question must not emit
    // displayModeChanged.
    QCOMPARE(unrelated.count(), 0);

    settings.setHasCompletedOnboarding(true);
    QCOMPARE(m_defaults->boolValue(QStringLiteral("hasCompletedOnboarding")), std::optional<bool>(true));
}

void TestSettings::claudePathIsAnExecutableFile_data()
{
    QTest::addColumn<QVariant>("stored");   // {dir} stands for the test's folder; invalid: absent
    QTest::addColumn<bool>("read");         // read back as stored, else none

    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("an executable file") << QVariant("{dir}/bin/claude") << true;
    QTest::newRow("a file that cannot run") << QVariant("{dir}/notes") << false;
    QTest::newRow("a folder") << QVariant("{dir}/bin") << false;
    QTest::newRow("gone") << QVariant("{dir}/gone/claude") << false;
    QTest::newRow("a bare name") << QVariant("claude") << false;
    QTest::newRow("what a shell printed for an alias") << QVariant("alias claude='{dir}/bin/claude'") << false;
    QTest::newRow("not a text") << QVariant(7) << false;
}

// Launches run the stored claude only while it is a program they can run by its whole path.
void TestSettings::claudePathIsAnExecutableFile()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, read);

    // Builds the files the rows point at: bin/claude is readable and executable by its owner,
    // notes only readable; opening for writing creates each as an empty file.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("bin"))));
    for (const QString& name : {QStringLiteral("bin/claude"), QStringLiteral("notes")}) {
        QFile file(m_dir->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.setPermissions(name == QLatin1String("notes") ? QFile::ReadOwner : QFile::ReadOwner | QFile::ExeOwner);
    }
    // Only text values get {dir} replaced, so the integer 7 is stored unchanged and tests the
    // not-a-text rule.
    if (stored.typeId() == QMetaType::QString)
        stored = stored.toString().replace(QStringLiteral("{dir}"), m_dir->path());
    if (stored.isValid())
        m_defaults->setValue(Settings::claudePathKey, stored);
    const Settings settings(*m_defaults);
    // When accepted, the path must come back exactly as stored, with no resolving; a bare name is
    // not looked up on PATH.
    QCOMPARE(settings.claudePath(), read ? std::optional(stored.toString()) : std::nullopt);
}

void TestSettings::sessionsWindowPlace_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("read");

    const QVariantMap whole{{"sessionsWindow_screen", "HDMI-1"}, {"sessionsWindow_x", 120}, {"sessionsWindow_y", -8}};
    QTest::newRow("never placed") << QVariantMap{} << false;
    QTest::newRow("placed") << whole << true;
    // Yields three rows, each missing one of the screen, x and y keys, and each must read as never
    // placed.
    for (const QString& key : whole.keys()) {
        QVariantMap part = whole;
        part.remove(key);
        QTest::addRow("without %s", qPrintable(key)) << part << false;
    }
    QVariantMap text = whole;
    // The text "120" is not taken as the number 120.
    text.insert("sessionsWindow_x", "120");
    QTest::newRow("a number as text") << text << false;
    QVariantMap far = whole;
    // 2 to the 40th, 1099511627776, lies outside a 32-bit int, so it cannot become a QPoint
    // coordinate and the place is refused.
    far.insert("sessionsWindow_y", qint64(1) << 40);
    QTest::newRow("beyond any screen") << far << false;
}

// The sessions window's place is read only whole, as Tov writes it.
void TestSettings::sessionsWindowPlace()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, read);

    for (auto value = stored.cbegin(); value != stored.cend(); ++value)
        m_defaults->setValue(value.key(), value.value());
    Settings settings(*m_defaults);
    const std::optional<Settings::WindowPlace> expected =
        read ? std::optional(Settings::WindowPlace{QStringLiteral("HDMI-1"), QPoint(120, -8)}) : std::nullopt;
    QCOMPARE(settings.sessionsWindowPlace(), expected);

    // Reading through a new Settings proves the write went to the Defaults; it overwrites all
    // three keys, so even a partial row then reads whole.
    settings.setSessionsWindowPlace({QStringLiteral("DP-2"), QPoint(3, 4)});
    QCOMPARE(Settings(*m_defaults).sessionsWindowPlace(),
             std::optional(Settings::WindowPlace{QStringLiteral("DP-2"), QPoint(3, 4)}));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
