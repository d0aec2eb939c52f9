/*
 * Each test drives the loaded popover end to end. It starts the hook script with a recorded event
 * aimed at the popover's port, waits for QML items to appear, clicks them by object name, and then
 * checks the script's stdout, the session store or the recorded osascript calls. init builds and
 * loads a fresh HookedPopover before every test function and data row, and cleanup destroys it, so
 * no session or held request carries over. The QTRY macros spin the event loop while they poll,
 * which lets the server, registry and QML update between checks.
 */
#include "control/applescript.h"
#include "hooks/agentsessionid.h"
#include "hooks/hookscriptprocess.h"
#include "views/hookedpopover.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

// The real popover, loaded offscreen over a real hook server, registry and store: Claude Code's recorded
// events arrive through the real hook script, their sessions show as rows, and the rows' buttons answer
// the held request that the hook script waits on, or reach the terminal bridge.
class TestPopoverQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void rowAnswersTheHeldRequest_data();
    void rowAnswersTheHeldRequest();
    void answerToATerminalTovCannotReadOnlyBringsItForward();
    void screensOpenAndGoBack();

private:
    // Every hook process targets the port of this test's popover. The process comes back still
    // running, so callers wait for NotRunning before reading its output.
    std::unique_ptr<QProcess> runHookScript(const QByteArray& event, const QProcessEnvironment& extra = {})
    {
        return startHookScript(m_popover->port(), event, extra);
    }

    std::unique_ptr<HookedPopover> m_popover;
};

void TestPopoverQml::init()
{
    m_popover = std::make_unique<HookedPopover>();
    // A load failure fails init, and the test function for that row then does not run.
    QVERIFY(m_popover->load());
}

void TestPopoverQml::cleanup()
{
    m_popover.reset();
}

void TestPopoverQml::rowAnswersTheHeldRequest_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("behavior");
    QTest::addColumn<bool>("keepsRules");

    QTest::newRow("Allow") << "allowButton" << "allow" << false;
    QTest::newRow("Deny") << "denyButton" << "deny" << false;
    // Always Allow answers allow just as Allow does. Only this row adds updatedPermissions to the
    // decision, which keepsRules checks.
    QTest::newRow("Always Allow") << "alwaysAllowButton" << "allow" << true;
}

void TestPopoverQml::rowAnswersTheHeldRequest()
{
    QFETCH(QString, button);
    QFETCH(QString, behavior);
    QFETCH(bool, keepsRules);

    // A PermissionRequest keeps the hook script running until a row button answers it, so the
    // process is not awaited here.
    const std::unique_ptr<QProcess> hook = runHookScript(recordedHookEvent(QStringLiteral("hooks-edit.jsonl"), "PermissionRequest", agentSessionID(QStringLiteral("held"))));
    QTRY_COMPARE(m_popover->qml->items(QStringLiteral("sessionRow")).size(), 1);
    // The row count alone does not show that this button exists and is visible, so both are polled
    // before clicking.
    QTRY_VERIFY(m_popover->qml->item(button) && m_popover->qml->item(button)->isVisible());
    QVERIFY(m_popover->qml->click(button));
    // The long timeout covers the answer reaching the script and the script exiting; its stdout is
    // complete only once it has stopped.
    QTRY_COMPARE_WITH_TIMEOUT(hook->state(), QProcess::NotRunning, 20000);

    // A missing key at any level yields an empty object, so a malformed answer makes the
    // comparisons below fail rather than crash.
    const QJsonObject decision = QJsonDocument::fromJson(hook->readAllStandardOutput())
                                     .object()
                                     .value(QStringLiteral("hookSpecificOutput"))
                                     .toObject()
                                     .value(QStringLiteral("decision"))
                                     .toObject();
    QCOMPARE(decision.value(QStringLiteral("behavior")).toString(), behavior);
    QCOMPARE(decision.contains(QStringLiteral("updatedPermissions")), keepsRules);
    // Once answered, the session is back to working. findSession's result is dereferenced
    // directly, so the session must be in the store.
    QCOMPARE(m_popover->sessions.findSession(agentSessionID(QStringLiteral("held")))->state(), SessionState::working);
}

void TestPopoverQml::answerToATerminalTovCannotReadOnlyBringsItForward()
{
    QProcessEnvironment iterm;
    // The part after the colon, ABC-123, is the session the focus script is expected to target.
    iterm.insert(QStringLiteral("ITERM_SESSION_ID"), QStringLiteral("w0t0p0:ABC-123"));
    const std::unique_ptr<QProcess> hook =
        runHookScript(recordedHookEvent(QStringLiteral("hooks-question.jsonl"), "PreToolUse", agentSessionID(QStringLiteral("asking"))), iterm);
    // This hook exits without any click, so it is awaited first and the answer comes after it has
    // gone.
    QTRY_COMPARE_WITH_TIMEOUT(hook->state(), QProcess::NotRunning, 20000);
    QTRY_VERIFY(m_popover->qml->item(QStringLiteral("optionButton1")));
    QVERIFY(m_popover->qml->click(QStringLiteral("optionButton1")));
    // Lets the runner finish the work the click queued, so every osascript call is recorded before
    // they are counted.
    waitUntilIdle(m_popover->runner);
    const QList<QStringList> calls = m_popover->osascript.calls();
    // Tov cannot see iTerm2's screen, so it cannot know the question is still asked there: it types nothing
    // and brings the session forward instead.
    QCOMPARE(calls.size(), 1);
    // The last argument of the single call is the script that focuses iTerm2 session ABC-123.
    QCOMPARE(calls.first().last(), focusITermSessionScript(QStringLiteral("ABC-123")));
}

void TestPopoverQml::screensOpenAndGoBack()
{
    // With no sessions the empty state is visible. From there the test walks search, back and new
    // session.
    QVERIFY(m_popover->qml->item(QStringLiteral("emptyState"))->isVisible());
    QVERIFY(m_popover->qml->click(QStringLiteral("searchButton")));
    QTRY_VERIFY(m_popover->qml->item(QStringLiteral("sessionBrowser")));
    QVERIFY(m_popover->qml->click(QStringLiteral("backButton")));
    QTRY_VERIFY(m_popover->qml->item(QStringLiteral("mainList")));
    QVERIFY(m_popover->qml->click(QStringLiteral("newSessionButton")));
    // New Session also lands on the browser screen, but with focusSearchOnAppear false.
    QTRY_COMPARE(m_popover->view.screen(), QStringLiteral("browser"));
    QVERIFY(!m_popover->view.focusSearchOnAppear());
}

QTEST_MAIN(TestPopoverQml)
#include "tst_popoverqml.moc"
