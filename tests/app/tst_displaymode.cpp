/*
 * Checks the display-mode helpers without a QApplication: reading the stored "displayMode"
 * setting, which surfaces each parsed mode shows, and what a DisplayModeTracker asks for as
 * settings change. Each test slot reads the rows its _data slot adds. settingsChanges turns each
 * DisplayModeChange into text with the local helper, so a whole sequence of changes can be
 * compared as one list of strings.
 */
#include "app/displaymode.h"
#include "platform/defaults.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Joins the set flags with "+" in a fixed order (start, stop, status item), or gives "nothing"
// when none is set; for example, stopNotch plus setStatusItem gives "stopNotch+setStatusItem".
QString text(const DisplayModeChange& change)
{
    QStringList parts;
    if (change.startNotch)
        parts.append(QStringLiteral("startNotch"));
    if (change.stopNotch)
        parts.append(QStringLiteral("stopNotch"));
    if (change.setStatusItem)
        parts.append(QStringLiteral("setStatusItem"));
    return parts.isEmpty() ? QStringLiteral("nothing") : parts.join(u'+');
}

} // namespace

class TestDisplayMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheStoredMode_data();
    void readsTheStoredMode();
    void surfaces_data();
    void surfaces();
    void settingsChanges_data();
    void settingsChanges();
};

void TestDisplayMode::readsTheStoredMode_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("mode");
    QTest::newRow("absent") << QVariant() << "menuBar";
    QTest::newRow("menuBar") << QVariant("menuBar") << "menuBar";
    QTest::newRow("notch") << QVariant("notch") << "notch";
    QTest::newRow("both") << QVariant("both") << "both";
    // Matching is case-sensitive: "Notch" is not a mode and falls back to menuBar, as do empty
    // text and a value that is not text.
    QTest::newRow("other text") << QVariant("Notch") << "menuBar";
    QTest::newRow("empty text") << QVariant("") << "menuBar";
    QTest::newRow("not a text") << QVariant(true) << "menuBar";
}

void TestDisplayMode::readsTheStoredMode()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, mode);
    QTemporaryDir dir;
    Defaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    // An invalid QVariant stands for an absent key, so the "absent" row writes nothing before
    // reading.
    if (stored.isValid())
        defaults.setValue(QStringLiteral("displayMode"), stored);
    QCOMPARE(rawValue(readDisplayMode(defaults)), mode);
    QCOMPARE(defaults.contains(QStringLiteral("displayMode")), stored.isValid());  // nothing written back
}

void TestDisplayMode::surfaces_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("menuBar");
    QTest::addColumn<bool>("notch");
    QTest::addColumn<bool>("itemWithHousing");
    QTest::addColumn<bool>("itemWithoutHousing");
    QTest::newRow("menuBar") << "menuBar" << true << false << true << true;
    QTest::newRow("notch") << "notch" << false << true << false << true;  // kept: the only way to the popover
    QTest::newRow("both") << "both" << true << true << true << true;
}

void TestDisplayMode::surfaces()
{
    QFETCH(QString, mode);
    QFETCH(bool, menuBar);
    QFETCH(bool, notch);
    QFETCH(bool, itemWithHousing);
    QFETCH(bool, itemWithoutHousing);
    const std::optional<DisplayMode> parsed = displayModeFromText(mode);
    QVERIFY(parsed);
    QCOMPARE(rawValue(*parsed), mode);
    QCOMPARE(showsMenuBar(*parsed), menuBar);
    QCOMPARE(showsNotch(*parsed), notch);
    // The second argument tells whether a display has a housing; per the rows, only notch mode on
    // a housing hides the item.
    QCOMPARE(statusItemVisible(*parsed, true), itemWithHousing);
    QCOMPARE(statusItemVisible(*parsed, false), itemWithoutHousing);
}

// The mode after each settings change, and what each change asks for.
void TestDisplayMode::settingsChanges_data()
{
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QStringList>("changes");
    // A fresh tracker has no last mode, so its first call applies menuBar in full (stop the notch,
    // set the item); repeating menuBar then asks for nothing.
    QTest::newRow("first change of another setting applies the mode once")
        << QStringList{"menuBar", "menuBar"} << QStringList{"stopNotch+setStatusItem", "nothing"};
    QTest::newRow("notch to menuBar")
        << QStringList{"notch", "menuBar"} << QStringList{"startNotch+setStatusItem", "stopNotch+setStatusItem"};
    QTest::newRow("menuBar to both")
        << QStringList{"menuBar", "both"} << QStringList{"stopNotch+setStatusItem", "startNotch+setStatusItem"};
    // A repeated notch asks for nothing, while moving on to both starts the notch again and sets
    // the item.
    QTest::newRow("notch again and again")
        << QStringList{"notch", "notch", "both"} << QStringList{"startNotch+setStatusItem", "nothing", "startNotch+setStatusItem"};
}

void TestDisplayMode::settingsChanges()
{
    QFETCH(QStringList, modes);
    QFETCH(QStringList, changes);
    DisplayModeTracker tracker;
    // A new tracker has no last mode; each settingsChanged call records the mode it was given,
    // checked after every step.
    QVERIFY(!tracker.lastDisplayMode());
    QStringList seen;
    for (const QString& mode : modes) {
        seen.append(text(tracker.settingsChanged(*displayModeFromText(mode))));
        QCOMPARE(rawValue(*tracker.lastDisplayMode()), mode);
    }
    QCOMPARE(seen, changes);
}

QTEST_APPLESS_MAIN(TestDisplayMode)
#include "tst_displaymode.moc"
