/*
 * Tests the debug settings view model in a temporary home. Resetting onboarding writes false once
 * and shows a confirmation that disappears after its duration. The log path is shown with the home
 * folder as a tilde. Opening the log hands its file URL to an opener, and the opener's error text
 * becomes the failure message. initTestCase points HOME and XDG_DATA_HOME at the temporary folder
 * before the shared Defaults and Settings are made, so every log path lies inside it. The settings
 * persist from test to test, so each reset row sets the stored key itself first.
 */
#include "core/debuglog.h"
#include "platform/defaults.h"
#include "platform/settings.h"
#include "platform/urlopener.h"
#include "views/settings/debugsettingsviewmodel.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace std::chrono_literals;

class TestDebugSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests. The environment is set first because the tests compare the log
    // path against the temporary home.
    void initTestCase()
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/.local/share")).toUtf8());
        // Defaults keep their values in a JSON file in the temporary home, and Settings reads and
        // writes through them. Both live as long as the test object.
        m_defaults = std::make_unique<Defaults>(m_home.filePath("defaults.json"));
        m_settings = std::make_unique<Settings>(*m_defaults);
    }

    // Each row stores a different onboarding state before the reset. The reset must write false
    // exactly once whatever was there, even when false is already stored.
    void resetShowsItsMessageForAWhile_data()
    {
        QTest::addColumn<QVariant>("stored");   // invalid: absent
        QTest::newRow("onboarding completed") << QVariant(true);
        QTest::newRow("already reset: written again") << QVariant(false);
        QTest::newRow("never set") << QVariant();
    }

    void resetShowsItsMessageForAWhile()
    {
        QFETCH(QVariant, stored);
        // An invalid variant removes the key, so the reset finds no stored value at all.
        if (stored.isValid())
            m_settings->setHasCompletedOnboarding(stored.toBool());
        else
            m_defaults->remove(Settings::hasCompletedOnboardingKey);
        // A short confirmation duration, so the wait at the end finishes quickly.
        DebugSettingsViewModel model(*m_settings, 300ms);
        // The spy starts after the model is built, so only writes made by reset are counted.
        QSignalSpy written(m_defaults.get(), &Defaults::changed);
        QVERIFY(!model.showResetConfirmation());
        model.reset();
        QCOMPARE(written.count(), 1);
        QCOMPARE(m_defaults->boolValue(Settings::hasCompletedOnboardingKey), std::optional<bool>(false));
        QVERIFY(model.showResetConfirmation());
        // QTRY_VERIFY runs the event loop, letting the model's timer fire and hide the
        // confirmation. The stored value must stay false afterwards.
        QTRY_VERIFY(!model.showResetConfirmation());
        QCOMPARE(m_defaults->boolValue(Settings::hasCompletedOnboardingKey), std::optional<bool>(false));
    }

    void messageStaysFourSecondsAndDiesWithTheWindow()
    {
        // Built with the default duration, the message must still show 200 ms after the reset.
        auto model = std::make_unique<DebugSettingsViewModel>(*m_settings);
        model->reset();
        QTest::qWait(200);
        QVERIFY(model->showResetConfirmation());
        // A closed window takes its timer along: nothing runs into the destroyed model.
        auto* shortLived = new DebugSettingsViewModel(*m_settings, 50ms);
        shortLived->reset();
        delete shortLived;
        // The wait runs past the 50 ms duration, so a timer that outlived the model would fire.
        // The test passes only if nothing touches the deleted object.
        QTest::qWait(150);
    }

    void logPathIsShownFromHome()
    {
        DebugSettingsViewModel model(*m_settings);
        QCOMPARE(model.logPath(), debugLogPath());
        // The data folder is shown with the home replaced by a tilde.
        QCOMPARE(model.logPathText(), QStringLiteral("~/.local/share/Tov/debug.log"));
    }

    void openLogOpensTheFileItself()
    {
        QList<QUrl> opened;
        QString why;
        // The third argument opens URLs. This one records each URL and returns the text in why,
        // where an empty text counts as success.
        DebugSettingsViewModel model(*m_settings, 4s, [&](const QUrl& url) {
            opened.append(url);
            return why;
        });
        QSignalSpy failed(&model, &DebugSettingsViewModel::openFailureChanged);
        model.openLog();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(m_home.path() + "/.local/share/Tov/debug.log")});
        QCOMPARE(model.openFailure(), QString());
        // A success after no failure changes nothing, so no change signal is sent.
        QCOMPARE(failed.count(), 0);

        // A failure is said until a try that works.
        why = QStringLiteral("it broke");
        model.openLog();
        // The opener's text is wrapped in a sentence ending with a full stop. startsWith allows
        // more text after it, such as where the log is.
        QVERIFY(model.openFailure().startsWith(QStringLiteral("Tov could not open the debug log: it broke.")));
        why.clear();
        model.openLog();
        QCOMPARE(model.openFailure(), QString());
        // Two changes in all: from empty to the failure, then from the failure back to empty.
        QCOMPARE(failed.count(), 2);
    }

    // Without a program to open files, the tab says so, and where the log is, on a line of its own.
    void openLogWithoutAnOpenerSaysWhereTheLogIs()
    {
        // Installs the desktop-services opener, so the model built below without an opener
        // argument goes through it.
        UrlOpener::installForDesktopServices();
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir nothing;
        // An empty temporary folder as PATH leaves no program to launch. The scope guard restores
        // the old PATH even when a comparison fails and the test returns early.
        qputenv("PATH", nothing.path().toUtf8());
        const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

        DebugSettingsViewModel model(*m_settings);
        model.openLog();
        // The whole message is compared: first the missing program and its package, then the log
        // path on its own line after the newline.
        QCOMPARE(model.openFailure(), QStringLiteral("Tov could not open the debug log: xdg-open is not installed "
                                                     "(package xdg-utils). The log is at:\n")
                                          + m_home.path() + QStringLiteral("/.local/share/Tov/debug.log"));
    }

private:
    // Members are destroyed in reverse order, so this folder goes after the settings and defaults
    // whose file it holds.
    QTemporaryDir m_home;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
};

QTEST_MAIN(TestDebugSettings)
#include "tst_debugsettings.moc"
