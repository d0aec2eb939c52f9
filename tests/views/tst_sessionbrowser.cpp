/*
 * Tests MenuBarView's session browser over a PopoverFixture whose store is a CountingStore, a
 * SessionStore that records each query before running the real search. init fills the store with
 * 400 filler sessions and three named ones, of which kubernetes is expected first among the recent
 * sessions. openBrowser opens the browser and waits until the recent list holds recentLimit
 * entries. The tests then set the search text, move the highlight, open results and leave the
 * browser. They check the screen, the highlighted row, the results shown and the exact queries the
 * store received.
 */
#include "popoverfixture.h"
#include "views/popover/searchresultlistmodel.h"

#include <QSignalSpy>

namespace {

// The real store, counting the searches it is asked for.
class CountingStore : public SessionStore
{
public:
    using SessionStore::SessionStore;

    // Records the query under the lock, then searches outside it, so the lock guards only the list
    // and not the search.
    QList<SessionSearchResult> search(const QString& query, int limit) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_queries.append(query);
        }
        return SessionStore::search(query, limit);
    }

    // Returns a copy taken under the lock, so a test can compare it while another search appends.
    QStringList queries() const
    {
        QMutexLocker lock(&m_mutex);
        return m_queries;
    }

private:
    // Mutable so that the const queries() can lock it.
    mutable QMutex m_mutex;
    QStringList m_queries;
};

// Session IDs in result order, so whole result lists compare as one QStringList.
QStringList idsOf(const QList<SessionSearchResult>& results)
{
    QStringList ids;
    for (const SessionSearchResult& result : results)
        ids.append(result.session->id());
    return ids;
}

} // namespace

// The session browser's view model over a real store of several hundred past sessions: the search as the
// user types, the keyboard's highlight, and what opening a result does.
class TestSessionBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void search_data();
    void search();
    void typingSearchesOnceTheTextRests();
    void typedKeyByKeyFindsTheSession();
    void keyboard_data();
    void keyboard();
    void openingAResult_data();
    void openingAResult();
    void searchFieldTakesTheFocusOnlyFromSearch_data();
    void searchFieldTakesTheFocusOnlyFromSearch();
    void backFromTheResumeScreenKeepsTheSearch();

private:
    void openBrowser();

    std::unique_ptr<PopoverFixture> m_fixture;
    MenuBarView* m_view = nullptr;
    // Set when the fixture calls the factory in init; the fixture's shared pointer owns the store,
    // so this is valid only until cleanup.
    CountingStore* m_store = nullptr;
};

void TestSessionBrowser::init()
{
    // The factory receives the database path and returns the counting store, keeping a raw pointer
    // so tests can read its queries.
    m_fixture = std::make_unique<PopoverFixture>([this](const QString& dbPath) {
        auto store = std::make_shared<CountingStore>(dbPath);
        m_store = store.get();
        return store;
    });
    m_view = m_fixture->view.get();

    m_fixture->storeMany(400);
    // Three sessions with distinct prompts, folders and branches, each one for a different kind of
    // search.
    m_fixture->storePast(QStringLiteral("main-cpp"), QStringLiteral("/home/dev/src/tov"), QStringLiteral("main"),
                         {QStringLiteral("Why does src/app/main.cpp crash on start-up?")}, 300);
    m_fixture->storePast(QStringLiteral("punctuation"), QStringLiteral("/home/dev/src/api"), std::nullopt,
                         {QStringLiteral("What's the p99 (latency) of GET /api/users?")}, 200);
    m_fixture->storePast(QStringLiteral("kubernetes"), QStringLiteral("/home/dev/src/infra"),
                         QStringLiteral("ops/ingress"), {QStringLiteral("Configure the kubernetes ingress")}, 100);
}

void TestSessionBrowser::cleanup()
{
    // The borrowed view pointer is cleared before the fixture that owns it is destroyed.
    m_view = nullptr;
    m_fixture.reset();
}

void TestSessionBrowser::openBrowser()
{
    m_view->openBrowser();
    // The recent list fills asynchronously; the 403 stored sessions outnumber recentLimit, so it
    // reaches exactly that many.
    QTRY_COMPARE(m_view->recentSessionResults().size(), MenuBarView::recentLimit);
}

void TestSessionBrowser::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first");   // the best result; empty: nothing found

    // An empty first means nothing is found, so the browser shows its no-match state.
    QTest::newRow("empty text lists the recent sessions") << "" << "kubernetes";
    QTest::newRow("file name") << "main.cpp" << "main-cpp";
    // Punctuation, an unbalanced quote and words that read as query operators must not break the
    // search; operator words alone find nothing.
    QTest::newRow("punctuation") << "What's the p99 (latency)" << "punctuation";
    QTest::newRow("prefix") << "kube" << "kubernetes";
    QTest::newRow("two prefixes") << "conf ingr" << "kubernetes";
    QTest::newRow("an unbalanced quote") << "\"ingress" << "kubernetes";
    QTest::newRow("query words only") << "AND OR NEAR" << "";
    QTest::newRow("nothing like it") << "zebra" << "";
}

void TestSessionBrowser::search()
{
    QFETCH(QString, text);
    QFETCH(QString, first);

    openBrowser();
    m_view->setBrowserSearchText(text);
    // A search that should find something waits for results; one that should find nothing waits
    // until the store has seen exactly that query, since empty results alone do not show a search
    // ran. Empty text sends no query, so nothing is awaited.
    if (!text.isEmpty() && !first.isEmpty())
        QTRY_VERIFY(!m_view->searchResults().isEmpty());
    else if (!text.isEmpty())
        QTRY_COMPARE(m_store->queries(), QStringList{text});

    const QList<SessionSearchResult> shown = m_view->displayedResults();
    // Only the best result is compared; an empty expectation means no results at all.
    QCOMPARE(shown.isEmpty() ? QString() : shown.first().session->id(), first);
    QCOMPARE(m_view->showsNoMatch(), first.isEmpty());
    QCOMPARE(m_view->browserResults()->count(), shown.size());
    // The browser's list model holds just the shown results, never more than searchLimit.
    QVERIFY(shown.size() <= MenuBarView::searchLimit);
    // With no text the browser shows the recent sessions, in their order.
    if (text.isEmpty())
        QCOMPARE(idsOf(shown), idsOf(m_view->recentSessionResults()));
}

// Keys typed within the pause of each other search once, for the whole text; a newer text cancels the
// search of an older one; deleting the text empties the results at once, without a search.
void TestSessionBrowser::typingSearchesOnceTheTextRests()
{
    openBrowser();
    // Three texts set back to back, within the search delay, so only the last may reach the store.
    for (const QString& text : {QStringLiteral("k"), QStringLiteral("ku"), QStringLiteral("kub")})
        m_view->setBrowserSearchText(text);
    QTRY_COMPARE(m_view->searchResults().size(), 1);
    QCOMPARE(m_store->queries(), QStringList{"kub"});

    // Clearing the text empties the search results at once and shows the recent list; the 200 ms
    // wait gives any late search time to reach the store.
    m_view->setBrowserSearchText(QString());
    QVERIFY(m_view->searchResults().isEmpty());
    QCOMPARE(idsOf(m_view->displayedResults()), idsOf(m_view->recentSessionResults()));
    QTest::qWait(200);
    QCOMPARE(m_store->queries(), QStringList{"kub"});
}

// Typed as a user types, each key after the search of the last has come back, the results narrow down to
// the session meant.
void TestSessionBrowser::typedKeyByKeyFindsTheSession()
{
    openBrowser();
    QString typed;
    // Waits for each text's search before the next key, like a typist slower than the search
    // delay; a text that is blank or ends in a space adds no word, so no new query is awaited for
    // it.
    for (const QChar key : QStringLiteral("what's the p9")) {
        typed += key;
        m_view->setBrowserSearchText(typed);
        if (typed.trimmed().isEmpty() || typed.endsWith(u' '))
            continue;
        QTRY_VERIFY(m_store->queries().contains(typed));
    }
    QTRY_COMPARE(idsOf(m_view->displayedResults()), QStringList{"punctuation"});
    // Down twice: New Session, then the one result; Return opens that result's resume screen.
    m_view->moveBrowserSelectionDown();
    m_view->moveBrowserSelectionDown();
    m_view->handleBrowserReturn();
    QCOMPARE(m_view->screen(), QStringLiteral("resume"));
    QCOMPARE(m_view->preLaunchSession()->session->id(), QStringLiteral("punctuation"));
}

void TestSessionBrowser::keyboard_data()
{
    QTest::addColumn<QString>("text");        // the results: "" the 20 recent sessions, "zebra" none
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("highlighted");
    QTest::addColumn<QString>("screen");

    // Highlight -1 is none, 0 the New Session row and 1 to 20 the recent sessions, so 20 is the
    // last row and the moves wrap between 0 and 20.
    QTest::newRow("up with nothing highlighted goes to the last row") << "" << QStringList{"up"} << 20 << "browser";
    QTest::newRow("down with nothing highlighted goes to New Session") << "" << QStringList{"down"} << 0 << "browser";
    QTest::newRow("down on the last row wraps to New Session") << "" << QStringList{"up", "down"} << 0 << "browser";
    QTest::newRow("up on New Session wraps to the last row") << "" << QStringList{"down", "up"} << 20 << "browser";
    QTest::newRow("up from a result") << "" << QStringList{"up", "up"} << 19 << "browser";
    QTest::newRow("no results: up stays on New Session") << "zebra" << QStringList{"up", "up"} << 0 << "browser";
    QTest::newRow("no results: down stays on New Session") << "zebra" << QStringList{"down", "down"} << 0 << "browser";
    // Return with nothing highlighted is refused and changes nothing; submit still opens the
    // picker, leaving New Session highlighted.
    QTest::newRow("return with nothing highlighted is not taken") << "" << QStringList{"return"} << -1 << "browser";
    QTest::newRow("submit with nothing highlighted opens the picker") << "" << QStringList{"submit"} << 0 << "picker";
    QTest::newRow("return on New Session opens the picker") << "" << QStringList{"down", "return"} << 0 << "picker";
    QTest::newRow("return on a result opens it") << "" << QStringList{"down", "down", "return"} << 1 << "resume";
    QTest::newRow("a change of the text clears the highlight") << "" << QStringList{"down", "down", "type"} << -1
                                                               << "browser";
}

void TestSessionBrowser::keyboard()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    QFETCH(int, highlighted);
    QFETCH(QString, screen);

    openBrowser();
    // Waits until the store has seen the one query, then processes events so the search's results
    // can reach the view before keys act on them.
    if (!text.isEmpty()) {
        m_view->setBrowserSearchText(text);
        QTRY_COMPARE(m_store->queries(), QStringList{text});
        QCoreApplication::processEvents();
    }
    for (const QString& key : keys) {
        if (key == QLatin1String("up"))
            m_view->moveBrowserSelectionUp();
        else if (key == QLatin1String("down"))
            m_view->moveBrowserSelectionDown();
        else if (key == QLatin1String("return"))
            QCOMPARE(m_view->handleBrowserReturn(), m_view->pickerSelectionIndex() >= 0);
        else if (key == QLatin1String("submit"))
            m_view->submitSearch();
        else if (key == QLatin1String("type"))
            m_view->setBrowserSearchText(QStringLiteral("k"));
    }
    QCOMPARE(m_view->pickerSelectionIndex(), highlighted);
    QCOMPARE(m_view->screen(), screen);
    // Row 1 is the newest recent session, so the resume screen must show it.
    if (screen == QLatin1String("resume"))
        QCOMPARE(m_view->preLaunchSession()->session->id(), m_view->recentSessionResults().first().session->id());
}

void TestSessionBrowser::openingAResult_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("screen");
    // Empty means no panel shows on the resume screen.
    QTest::addColumn<QString>("panel");   // the branch panel on the resume screen, at once

    QTest::newRow("a live session opens its chat") << "live" << "chat" << "";
    QTest::newRow("a session that ended since opens the resume screen") << "ended" << "resume" << "checking";
    QTest::newRow("no branch: no check, nothing to show") << "noBranch" << "resume" << "";
    QTest::newRow("no folder: no check, nothing to show") << "noFolder" << "resume" << "";
}

void TestSessionBrowser::openingAResult()
{
    QFETCH(QString, kind);
    QFETCH(QString, screen);
    QFETCH(QString, panel);

    const QString folder = m_fixture->path(QStringLiteral("repo"));
    // A real repository on main, so a branch can be looked up for a session in this folder.
    QVERIFY(PopoverFixture::makeRepository(folder, QStringLiteral("main")));
    // Live and ended sessions come in as hook events, as a running agent sends them; the other two
    // are stored past sessions.
    if (kind == QLatin1String("live") || kind == QLatin1String("ended")) {
        m_fixture->send(QStringLiteral(R"({"session_id":"chosen","cwd":"%1","hook_event_name":"UserPromptSubmit","prompt":"Port the parser"})")
                            .arg(folder));
        // A finished task puts the session into the search index; it stays alive.
        m_fixture->send(QStringLiteral(R"({"session_id":"chosen","hook_event_name":"TaskCompleted"})"));
        // The branch is looked up in the background; the session ends on it, as a real one would.
        QTRY_VERIFY(m_fixture->sessions->findSession(QStringLiteral("chosen"))->gitBranch());
        if (kind == QLatin1String("ended"))
            m_fixture->sessions->markEnded(m_fixture->sessions->findSession(QStringLiteral("chosen")));
    } else {
        // Stored without a branch, and for noFolder with an empty folder too.
        m_fixture->storePast(QStringLiteral("chosen"), kind == QLatin1String("noFolder") ? QString() : folder,
                             std::nullopt, {QStringLiteral("Port the parser")});
    }
    openBrowser();
    m_view->setBrowserSearchText(QStringLiteral("port the pars"));
    QTRY_VERIFY(!m_view->searchResults().isEmpty());
    QCOMPARE(m_view->searchResults().first().session->id(), QStringLiteral("chosen"));
    // Opens the best result; whether the session still runs decides where it leads.
    m_view->selectSearchResult(0);

    QCOMPARE(m_view->screen(), screen);
    // A live session jumps to its chat and the browser's search is cleared, so closing the chat
    // lands on the main list, not the browser.
    if (screen == QLatin1String("chat")) {
        QCOMPARE(m_view->chatSession(), m_fixture->sessions->findSession(QStringLiteral("chosen")));
        QCOMPARE(m_view->browserSearchText(), QString());
        QVERIFY(m_view->searchResults().isEmpty());
        m_view->closeChat();
        QCOMPARE(m_view->screen(), QStringLiteral("main"));
        return;
    }
    // Read right after opening: an ended session with a branch shows checking until the background
    // check reports sameBranch.
    QCOMPARE(m_view->branchPanel().kind, panel);
    // Only the session stored without a branch has a branch check value at once.
    QCOMPARE(m_view->branchCheck().has_value(), kind == QLatin1String("noBranch"));
    QCOMPARE(m_view->resumeSummary().hasDirectory, kind != QLatin1String("noFolder"));
    // Unlike the chat, the resume screen keeps the browser's search text.
    QCOMPARE(m_view->browserSearchText(), QStringLiteral("port the pars"));
    if (kind == QLatin1String("ended"))
        QTRY_COMPARE(m_view->branchPanel().kind, QStringLiteral("sameBranch"));
}

void TestSessionBrowser::searchFieldTakesTheFocusOnlyFromSearch_data()
{
    QTest::addColumn<QString>("leave");   // how the browser is left while its field has the focus

    QTest::newRow("back") << "back";
    QTest::newRow("new session row") << "newSession";
    QTest::newRow("live session's chat") << "chat";
    QTest::newRow("past session's resume screen") << "resume";
}

// Search focuses the field each time; plain New Session never does. The field goes with the browser, so
// however the browser is left, the flag goes with it and the next Search focuses the field again.
void TestSessionBrowser::searchFieldTakesTheFocusOnlyFromSearch()
{
    QFETCH(QString, leave);

    // A live session for the chat case to open from the browser.
    TovSession* live = m_fixture->send(QStringLiteral(
        R"({"session_id":"live-one","cwd":"/tmp","hook_event_name":"UserPromptSubmit","prompt":"Tidy the focus flag"})"));
    QVERIFY(live);
    MenuBarView::Timing timing;
    // With a 50 ms focus delay the field is focused only after the delay, which is why the flag is
    // false right after openSearch.
    timing.focusDelay = std::chrono::milliseconds(50);
    m_view->setTiming(timing);
    QSignalSpy focus(m_view, &MenuBarView::isSearchFieldFocusedChanged);
    m_view->openSearch();
    QVERIFY(!m_view->isSearchFieldFocused());
    QTRY_VERIFY(m_view->isSearchFieldFocused());
    QVERIFY(!m_view->focusSearchOnAppear());

    if (leave == QLatin1String("back")) {
        m_view->closeBrowser();
    } else if (leave == QLatin1String("newSession")) {
        m_view->submitSearch();
        QCOMPARE(m_view->screen(), QStringLiteral("picker"));
        m_view->closeNewSessionPicker();
        QVERIFY(!m_view->isSearchFieldFocused());   // a new field, not focused
        m_view->closeBrowser();
    } else if (leave == QLatin1String("chat")) {
        // The result wraps a new TovSession made from the live record.
        m_view->selectSearchResult(SessionSearchResult{std::make_shared<TovSession>(live->record()), 0, std::nullopt});
        QCOMPARE(m_view->screen(), QStringLiteral("chat"));
        m_view->closeChat();
    } else {
        m_fixture->storePast(QStringLiteral("past-one"), QStringLiteral("/tmp"), std::nullopt, {QStringLiteral("Old")});
        // The store's own search supplies the result, as the browser would get it.
        m_view->selectSearchResult(m_fixture->store->search(QStringLiteral("Old"), 1).value(0));
        QCOMPARE(m_view->screen(), QStringLiteral("resume"));
        m_view->closeResumeScreen();
        m_view->closeBrowser();
    }
    QCOMPARE(m_view->screen(), QStringLiteral("main"));
    QVERIFY(!m_view->isSearchFieldFocused());
    // Two flag changes: on after the focus delay, off when the browser was left.
    QCOMPARE(focus.count(), 2);

    m_view->openBrowser();
    // Opening the browser plainly must leave the field unfocused even after three focus delays.
    QTest::qWait(150);
    QVERIFY(!m_view->isSearchFieldFocused());
    m_view->closeBrowser();
    m_view->openSearch();
    QTRY_VERIFY(m_view->isSearchFieldFocused());
    // The third change comes from the new Search alone.
    QCOMPARE(focus.count(), 3);
}

// Back from the resume screen shows the browser as it was: its text and results, the recent list read
// again and no row highlighted.
void TestSessionBrowser::backFromTheResumeScreenKeepsTheSearch()
{
    openBrowser();
    m_view->setBrowserSearchText(QStringLiteral("kube"));
    QTRY_VERIFY(!m_view->searchResults().isEmpty());
    m_view->moveBrowserSelectionDown();
    m_view->moveBrowserSelectionDown();
    m_view->activateBrowserRow();
    QCOMPARE(m_view->screen(), QStringLiteral("resume"));

    // Stored while the resume screen shows, so the recent list read again on the way back must put
    // it first.
    m_fixture->storePast(QStringLiteral("newest"), QStringLiteral("/home/dev/src/new"), std::nullopt,
                         {QStringLiteral("A session that ended meanwhile")});
    m_view->closeResumeScreen();
    QCOMPARE(m_view->screen(), QStringLiteral("browser"));
    QCOMPARE(m_view->browserSearchText(), QStringLiteral("kube"));
    QCOMPARE(idsOf(m_view->displayedResults()), QStringList{"kubernetes"});
    // No row stays highlighted after coming back.
    QCOMPARE(m_view->pickerSelectionIndex(), -1);
    // The recent list is read again asynchronously, so its new first entry is awaited.
    QTRY_COMPARE(m_view->recentSessionResults().first().session->id(), QStringLiteral("newest"));
}

QTEST_MAIN(TestSessionBrowser)
#include "tst_sessionbrowser.moc"
