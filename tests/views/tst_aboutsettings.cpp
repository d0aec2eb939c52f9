/*
 * Checks the about tab's view model in three ways. The static versionText turns an optional
 * version and build into "v<version> (<build>)", writing "?" for either one that is absent. A
 * model built with no arguments reports the version this build was configured with. Given an
 * updater, the model passes on the updater's note and calls its quit callback.
 */
#include "platform/updater.h"
#include "views/settings/aboutsettingsviewmodel.h"

#include <QRegularExpression>
#include <QTest>

class TestAboutSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionText_data()
    {
        QTest::addColumn<QVariant>("version");   // invalid: missing
        QTest::addColumn<QVariant>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << QVariant("0.1.0") << QVariant("812") << "v0.1.0 (812)";
        QTest::newRow("both missing") << QVariant() << QVariant() << "v? (?)";
        QTest::newRow("build missing") << QVariant("1.2.3") << QVariant() << "v1.2.3 (?)";
        // An empty string is still a valid QVariant, so optional() hands versionText an engaged
        // but empty build. The expected "(?)" shows that versionText treats that the same as no
        // build at all.
        QTest::newRow("empty build counts as missing") << QVariant("1.2.3") << QVariant("") << "v1.2.3 (?)";
        QTest::newRow("version missing") << QVariant() << QVariant("7") << "v? (7)";
    }

    void versionText()
    {
        QFETCH(QVariant, version);
        QFETCH(QVariant, build);
        QFETCH(QString, text);
        // An invalid QVariant becomes nullopt and any valid one becomes its string, so the table's
        // QVariant() rows reach versionText as absent values.
        const auto optional = [](const QVariant& value) {
            return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        };
        QCOMPARE(AboutSettingsViewModel::versionText(optional(version), optional(build)), text);
    }

    void thisBuildsVersion()
    {
        // The project's version and the checkout's commit count, both set when the build was configured.
        const AboutSettingsViewModel model(nullptr, {});
        const QString text = model.versionText();
        // The pattern demands three dotted numbers and a count in parentheses, so a build
        // configured without either value, which would show "?", fails here and prints the text it
        // got.
        QVERIFY2(QRegularExpression(QStringLiteral("^v\\d+\\.\\d+\\.\\d+ \\(\\d+\\)$")).match(text).hasMatch(),
                 qPrintable(text));
    }

    // The updater of this platform checks for nothing: the tab says how updates arrive, from the start.
    void updateNoteAndQuit()
    {
        Updater updater;
        int quits = 0;
        // The lambda captures quits by reference, so the count shows that model.quit() called the
        // callback exactly once.
        AboutSettingsViewModel model(&updater, [&quits] { ++quits; });
        QCOMPARE(model.updateNote(), Updater::howUpdatesArrive());
        QVERIFY(model.updateNote().startsWith(QStringLiteral("Tovarine does not update itself on Linux. ")));
        model.quit();
        QCOMPARE(quits, 1);

        // Without an updater it says nothing of updates.
        AboutSettingsViewModel alone(nullptr, {});
        // quit() is called on a model given an empty callback, and the test goes on to the note,
        // so that call must return normally.
        alone.quit();
        QVERIFY(alone.updateNote().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAboutSettings)
#include "tst_aboutsettings.moc"
