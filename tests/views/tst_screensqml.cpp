/*
 * Drives the popover's QML through a QmlTest loaded with MenuBarView.qml over a PopoverFixture's
 * view, clicking items found by object name and pressing keys in its window. init builds a fresh
 * fixture, shortens the view's timings and adds a webapp project with two past sessions, then
 * loads the QML at the popover's size; cleanup tears down in reverse order. Each test walks from
 * screen to screen, waiting for the next screen's item to appear before clicking into it. It then
 * checks the view model's state and the launches the fixture recorded.
 */
#include "popoverfixture.h"
#include "views/qmltest.h"

// The popover's QML over a real store, real git repositories and a home of fixture transcripts, driven by
// clicks and keys: the browser's search typed key by key, the resume screen's buttons, the picker, and
// the project page's choosers and launches.
class TestScreensQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void searchTypedOpensTheResumeScreen();
    void switchButtonChangesTheBranch();
    void pickerOpensTheProjectPage();
    void newSessionWithEachMode_data();
    void newSessionWithEachMode();
    void pastSessionResumesItsID();
    void backReturnsToTheMainList();
    void modeListUnfoldsOnTheControlBackground();
    void searchFocusesTheFieldAfterLeavingByReturn();

private:
    // The page of the webapp project, read from the home's transcript folders, on screen.
    void openProjectPage();

    std::unique_ptr<PopoverFixture> m_fixture;
    // Borrowed from m_fixture->view and valid only while the fixture lives; cleanup clears it
    // before the fixture goes.
    MenuBarView* m_view = nullptr;
    std::unique_ptr<QmlTest> m_qml;
    // The webapp project's path as addProject returned it, compared with launch folders and the
    // selected project.
    QString m_webapp;
};

void TestScreensQml::init()
{
    m_fixture = std::make_unique<PopoverFixture>();
    m_view = m_fixture->view.get();
    MenuBarView::Timing timing;
    // The search delay is cut to 10 ms so typed text is searched almost at once; launchCheck is
    // set to a minute, far beyond any QTRY wait here.
    timing.searchDelay = std::chrono::milliseconds(10);
    timing.launchCheck = std::chrono::minutes(1);
    m_view->setTiming(timing);
    // Two past sessions, newest-id and older-id; the project page's two history rows and the
    // resume of older-id rest on them.
    m_webapp = m_fixture->addProject(QStringLiteral("src/webapp"), {QStringLiteral("newest-id"), QStringLiteral("older-id")}, 5);
    m_qml = std::make_unique<QmlTest>();
    // The view is handed to QML as its viewModel property, and the window takes the popover's size
    // so items are laid out as in the popover.
    QVERIFY(m_qml->load(QStringLiteral("MenuBarView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(m_view)}},
                        QSize(m_view->popoverWidth(), m_view->popoverHeight())));
}

void TestScreensQml::cleanup()
{
    // The QML goes first because its scene is bound to the view the fixture owns; the fixture is
    // reset last.
    m_qml.reset();
    m_view = nullptr;
    m_fixture.reset();
}

void TestScreensQml::openProjectPage()
{
    // Each step waits for the next screen's item to exist before clicking it, since the click only
    // reaches items already present.
    QVERIFY(m_qml->click(QStringLiteral("newSessionButton")));
    QTRY_VERIFY(m_qml->item(QStringLiteral("newSessionRow")));
    QVERIFY(m_qml->click(QStringLiteral("newSessionRow")));
    QTRY_VERIFY(m_qml->item(QStringLiteral("projectPickerRow")));
    QVERIFY(m_qml->click(QStringLiteral("projectPickerRow")));
    QTRY_VERIFY(m_qml->item(QStringLiteral("projectDetailView")));
    QVERIFY(m_qml->settle());
}

void TestScreensQml::searchTypedOpensTheResumeScreen()
{
    // Three hundred other sessions around the wanted one, which "billing tab" must narrow to
    // exactly one result row.
    m_fixture->storeMany(300);
    m_fixture->storePast(QStringLiteral("wanted"), m_webapp, std::nullopt,
                         {QStringLiteral("Migrate the billing tables to the new schema")}, 30);
    QVERIFY(m_qml->click(QStringLiteral("searchButton")));
    QTRY_VERIFY(m_view->isSearchFieldFocused());
    // Typed key by key; "tab" is only the start of "tables", so the row is found from a partial
    // word.
    m_qml->type(QStringLiteral("billing tab"));
    QCOMPARE(m_view->browserSearchText(), QStringLiteral("billing tab"));
    QTRY_COMPARE(m_qml->items(QStringLiteral("searchResultRow")).size(), 1);
    QVERIFY(m_qml->settle());

    // The first Down highlights New Session at index 0, the second the one result at index 1;
    // Return then opens that result.
    QTest::keyClick(m_qml->window(), Qt::Key_Down);
    QTest::keyClick(m_qml->window(), Qt::Key_Down);
    QCOMPARE(m_view->pickerSelectionIndex(), 1);
    QTest::keyClick(m_qml->window(), Qt::Key_Return);
    QTRY_VERIFY(m_qml->item(QStringLiteral("resumeScreen")));
    QCOMPARE(m_view->preLaunchSession()->session->id(), QStringLiteral("wanted"));

    QVERIFY(m_qml->settle());
    // Resume launches once, as a resume of the wanted ID in the webapp folder, and the popover
    // moves to the chat.
    QVERIFY(m_qml->click(QStringLiteral("resumeAction")));
    QCOMPARE(m_fixture->launches.size(), 1);
    QCOMPARE(m_fixture->launches.first().kind, TerminalBridge::LaunchMode::Kind::resume);
    QCOMPARE(m_fixture->launches.first().sessionID, QStringLiteral("wanted"));
    QCOMPARE(m_fixture->launches.first().folder, m_webapp);
    QCOMPARE(m_view->screen(), QStringLiteral("chat"));
}

void TestScreensQml::switchButtonChangesTheBranch()
{
    const QString folder = m_fixture->path(QStringLiteral("repo"));
    // A repository on main with a feature/x branch, and a past session recorded on feature/x, so
    // its resume screen shows the switch button.
    QVERIFY(PopoverFixture::makeRepository(folder, QStringLiteral("main"), {QStringLiteral("feature/x")}));
    m_fixture->storePast(QStringLiteral("on-feature"), folder, QStringLiteral("feature/x"),
                         {QStringLiteral("Finish the feature")});
    m_view->openBrowser();
    QTRY_COMPARE(m_qml->items(QStringLiteral("searchResultRow")).size(), 1);
    QVERIFY(m_qml->settle());
    QVERIFY(m_qml->click(QStringLiteral("searchResultRow")));
    // The button must be present and visible before it is clicked.
    QTRY_VERIFY(m_qml->item(QStringLiteral("switchBranchButton")) && m_qml->item(QStringLiteral("switchBranchButton"))->isVisible());
    QVERIFY(m_qml->settle());
    QVERIFY(m_qml->click(QStringLiteral("switchBranchButton")));
    // The branch is read back from the repository itself; the panel then shows the branch as the
    // same.
    QTRY_COMPARE(PopoverFixture::currentBranch(folder), QStringLiteral("feature/x"));
    QTRY_VERIFY(m_qml->item(QStringLiteral("branchSame")) && m_qml->item(QStringLiteral("branchSame"))->isVisible());
}

void TestScreensQml::pickerOpensTheProjectPage()
{
    openProjectPage();
    QCOMPARE(m_view->screen(), QStringLiteral("project"));
    QCOMPARE(m_view->selectedProject()->path, m_webapp);
    QVERIFY(m_qml->text(QStringLiteral("webapp")));
    // One history row for each of the two sessions init added.
    QCOMPARE(m_qml->items(QStringLiteral("sessionHistoryRow")).size(), 2);
}

void TestScreensQml::newSessionWithEachMode_data()
{
    QTest::addColumn<int>("row");    // of the mode list
    QTest::addColumn<AgentPermissionMode>("mode");

    // Each row number is the mode's place in the list shown on the page.
    QTest::newRow("ask permissions") << 0 << AgentPermissionMode::askPermissions;
    QTest::newRow("auto accept edits") << 1 << AgentPermissionMode::autoAcceptEdits;
    QTest::newRow("plan mode") << 2 << AgentPermissionMode::planMode;
    QTest::newRow("bypass permissions") << 3 << AgentPermissionMode::bypassPermissions;
}

void TestScreensQml::newSessionWithEachMode()
{
    QFETCH(int, row);
    QFETCH(AgentPermissionMode, mode);

    openProjectPage();
    QVERIFY(m_qml->click(QStringLiteral("modePickerHeader")));
    QTRY_COMPARE(m_qml->items(QStringLiteral("permissionModeRow")).size(), 4);
    // The list unfolds: its rows are where they stay once it is open.
    QTRY_COMPARE(m_qml->item(QStringLiteral("modeList"))->opacity(), 1.0);
    QVERIFY(m_qml->settle());
    // Clicks the mode of this data row, then waits for the picker to fold and the list to hide
    // before New Session is clicked.
    QVERIFY(m_qml->click(m_qml->items(QStringLiteral("permissionModeRow")).at(row)));
    QTRY_VERIFY(!m_view->projectPage()->isModePickerExpanded());
    QTRY_VERIFY(!m_qml->item(QStringLiteral("modeList"))->isVisible());
    QVERIFY(m_qml->settle());
    QVERIFY(m_qml->click(QStringLiteral("newSessionAction")));

    // A fresh launch carrying the chosen mode, in the webapp folder.
    QCOMPARE(m_fixture->launches.size(), 1);
    QCOMPARE(m_fixture->launches.first().kind, TerminalBridge::LaunchMode::Kind::fresh);
    QCOMPARE(m_fixture->launches.first().mode, mode);
    QCOMPARE(m_fixture->launches.first().folder, m_webapp);
    QCOMPARE(m_view->screen(), QStringLiteral("chat"));
}

void TestScreensQml::pastSessionResumesItsID()
{
    openProjectPage();
    const QList<QQuickItem*> rows = m_qml->items(QStringLiteral("sessionHistoryRow"));
    QCOMPARE(rows.size(), 2);
    // Row 1 holds older-id, so newer sessions come first; with no mode chosen on the page the
    // resume carries askPermissions.
    QVERIFY(m_qml->click(rows.at(1)));
    QCOMPARE(m_fixture->launches.size(), 1);
    QCOMPARE(m_fixture->launches.first().kind, TerminalBridge::LaunchMode::Kind::resume);
    QCOMPARE(m_fixture->launches.first().sessionID, QStringLiteral("older-id"));
    QCOMPARE(m_fixture->launches.first().mode, AgentPermissionMode::askPermissions);
}

void TestScreensQml::backReturnsToTheMainList()
{
    openProjectPage();
    QVERIFY(m_qml->click(QStringLiteral("backButton")));
    QTRY_VERIFY(m_qml->item(QStringLiteral("mainList")));
    QCOMPARE(m_view->screen(), QStringLiteral("main"));
    // Back leaves the page without launching anything.
    QVERIFY(m_fixture->launches.isEmpty());
}

// Return in the focused search field opens the New Session row, taking the field away while it has the
// focus; Back, Back, Search then focuses the new field as the first Search did.
void TestScreensQml::searchFocusesTheFieldAfterLeavingByReturn()
{
    QVERIFY(m_qml->click(QStringLiteral("searchButton")));
    QTRY_VERIFY(m_qml->item(QStringLiteral("searchField")) && m_qml->item(QStringLiteral("searchField"))->hasActiveFocus());
    // Nothing is highlighted, so Return in the field opens the New Session picker.
    QTest::keyClick(m_qml->window(), Qt::Key_Return);
    QTRY_VERIFY(m_qml->item(QStringLiteral("newSessionPicker")));
    QVERIFY(m_qml->settle());
    QVERIFY(m_qml->click(QStringLiteral("backButton")));
    QTRY_VERIFY(m_qml->item(QStringLiteral("sessionBrowser")));
    QVERIFY(m_qml->settle());
    QVERIFY(m_qml->click(QStringLiteral("backButton")));
    QTRY_VERIFY(m_qml->item(QStringLiteral("mainList")));
    QVERIFY(m_qml->settle());

    QVERIFY(m_qml->click(QStringLiteral("searchButton")));
    QTRY_VERIFY(m_qml->item(QStringLiteral("searchField")) && m_qml->item(QStringLiteral("searchField"))->hasActiveFocus());
    // The view model's flag must agree with the item's focus.
    QVERIFY(m_view->isSearchFieldFocused());
}

// The mode list fades in and out rather than showing at once, filled with the control background, which
// sets it off from the page.
void TestScreensQml::modeListUnfoldsOnTheControlBackground()
{
    openProjectPage();
    QQuickItem* list = m_qml->item(QStringLiteral("modeList"));
    QVERIFY(list && !list->isVisible());
    QVERIFY(m_qml->click(QStringLiteral("modePickerHeader")));
    // Checked right after the click: a list already visible at full opacity would have skipped its
    // fade.
    QVERIFY2(!list->isVisible() || list->opacity() < 1.0, "shown at once, without its animation");
    QTRY_VERIFY(list->isVisible());
    QTRY_COMPARE(list->opacity(), 1.0);
    // Base is the control background; the second check also fails if this palette gives Base and
    // Window the same colour.
    QCOMPARE(list->property("color").value<QColor>(), QGuiApplication::palette().color(QPalette::Base));
    QVERIFY(list->property("color").value<QColor>() != QGuiApplication::palette().color(QPalette::Window));

    QVERIFY(m_qml->click(QStringLiteral("modePickerHeader")));
    // Right after the second click the list is still visible, fading out.
    QVERIFY2(list->isVisible(), "hidden at once, without its animation");
    QTRY_VERIFY(!list->isVisible());
}

QTEST_MAIN(TestScreensQml)
#include "tst_screensqml.moc"
