#include "onboardingfixture.h"
#include "popoverfixture.h"
#include "qmltest.h"
#include "views/chat/chatviewmodel.h"
#include "views/common/sessionlistmodel.h"
#include "views/setup/onboardingviewmodel.h"

#include <QQuickItem>
#include <QScopeGuard>

// The popover and setup driven by key presses, offscreen: which item has the keyboard after each key, and
// what the key did in the view model. The list's items stand in the order of the screen, which is the
// order Tab walks and a screen reader reads.
class TestKeyboardQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void listStacksItsItemsInScreenOrder();
    void sessionRowsFromTheKeyboard();
    void listTakesTabAtItsTopRow();
    void browserFromTheKeyboard();
    void pickerFromTheKeyboard();
    void chatEscapeClosesWhatIsOpenFirst();
    void setupChoicesFromTheKeyboard();

private:
    void loadPopover();
    // The event, once the list has applied it (a frame later).
    TovSession* send(const QString& id, const QString& fields);
    QString focusedName() const;
    // The title of the session whose row has the keyboard; empty when no row has it.
    QString focusedRow() const;
    // The Tab stops from here on, by object name, `count` of them.
    QStringList tabStops(int count, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    std::unique_ptr<PopoverFixture> m_fixture;
    std::unique_ptr<QmlTest> m_qml;
};

void TestKeyboardQml::init()
{
    m_fixture = std::make_unique<PopoverFixture>();
    m_qml = std::make_unique<QmlTest>();
}

void TestKeyboardQml::cleanup()
{
    m_qml.reset();
    m_fixture.reset();
}

void TestKeyboardQml::loadPopover()
{
    QVERIFY(m_qml->load(QStringLiteral("MenuBarView.qml"),
                        {{QStringLiteral("viewModel"), QVariant::fromValue(m_fixture->view.get())}}, QSize(380, 440)));
    QTRY_VERIFY(m_qml->window()->isActive());
}

TovSession* TestKeyboardQml::send(const QString& id, const QString& fields)
{
    TovSession* session =
        m_fixture->send(QStringLiteral(R"({"session_id":"%1","cwd":"/home/dev/%1",%2})").arg(id, fields));
    [[maybe_unused]] const bool applied =
        QTest::qWaitFor([this] { return !m_fixture->view->sessions()->isPending(); }, 5000);
    return session;
}

QString TestKeyboardQml::focusedName() const
{
    QQuickItem* item = m_qml->focused();
    return item ? item->objectName() : QString();
}

QString TestKeyboardQml::focusedRow() const
{
    QQuickItem* item = m_qml->focused();
    const QObject* row = item && item->objectName() == QLatin1String("sessionRow")
        ? item->property("viewModel").value<QObject*>() : nullptr;
    return row ? row->property("title").toString() : QString();
}

QStringList TestKeyboardQml::tabStops(int count, Qt::KeyboardModifiers modifiers)
{
    QStringList stops;
    for (int i = 0; i < count; ++i) {
        m_qml->key(Qt::Key_Tab, modifiers);
        stops.append(focusedName());
    }
    return stops;
}

// Rows made out of screen order (a waiting session inserted above a working one, the section headers
// made after the first row under them) are stacked as they stand.
void TestKeyboardQml::listStacksItsItemsInScreenOrder()
{
    loadPopover();
    send(QStringLiteral("tov"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"Batch the saves")"));
    send(QStringLiteral("notes"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"Sort by date")"));
    send(QStringLiteral("webapp"), QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash")"));
    send(QStringLiteral("site"), QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Read")"));
    QTRY_COMPARE(m_qml->items(QStringLiteral("sessionRow")).size(), 4);
    QVERIFY(m_qml->settle());
    QQuickItem* content = qobject_cast<QQuickItem*>(m_qml->item(QStringLiteral("sessionList"))->property("contentItem").value<QObject*>());
    QVERIFY(content);
    const auto stackedInScreenOrder = [content] {
        qreal y = -1e9;
        int shown = 0;
        for (const QQuickItem* child : content->childItems()) {
            if (!child->isVisible())
                continue;
            if (child->y() < y)
                return false;
            y = child->y();
            ++shown;
        }
        return shown >= 6;   // two headers, four rows (and what the list keeps for itself)
    };
    QTRY_VERIFY(stackedInScreenOrder());
}

// Tab goes from the header's buttons to the list's current row, its answers and New Session; Up and
// Down move between rows; Return opens the chat and Escape brings the keyboard back to the row; Left
// and Right move between the answers; the menu key opens the row's menu.
void TestKeyboardQml::sessionRowsFromTheKeyboard()
{
    send(QStringLiteral("webapp"), QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"npm test"},"tool_detail":"npm test")"));
    send(QStringLiteral("tov"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"Batch the saves")"));
    loadPopover();

    // The list opens with the keyboard on its top row.
    QTRY_COMPARE(focusedRow(), QStringLiteral("webapp"));
    QCOMPARE(tabStops(3, Qt::ShiftModifier), (QStringList{"quitButton", "settingsButton", "searchButton"}));
    QCOMPARE(tabStops(7), (QStringList{"settingsButton", "quitButton", "sessionRow", "denyButton", "allowButton",
                                       "newSessionButton", "searchButton"}));
    QCOMPARE(tabStops(4, Qt::ShiftModifier), (QStringList{"newSessionButton", "allowButton", "denyButton", "sessionRow"}));
    QCOMPARE(focusedRow(), QStringLiteral("webapp"));
    m_qml->key(Qt::Key_Tab);
    m_qml->key(Qt::Key_Right);
    QCOMPARE(focusedName(), QStringLiteral("allowButton"));
    m_qml->key(Qt::Key_Left);
    QCOMPARE(focusedName(), QStringLiteral("denyButton"));

    // Down from an answer goes to the next row; only the current row and its answers are Tab stops.
    m_qml->key(Qt::Key_Down);
    QCOMPARE(focusedRow(), QStringLiteral("tov"));
    QCOMPARE(tabStops(2), (QStringList{"newSessionButton", "searchButton"}));
    QCOMPARE(tabStops(3), (QStringList{"settingsButton", "quitButton", "sessionRow"}));
    QCOMPARE(focusedRow(), QStringLiteral("tov"));

    m_qml->key(Qt::Key_Return);
    QCOMPARE(m_fixture->view->screen(), QStringLiteral("chat"));
    QCOMPARE(m_fixture->view->chatSession()->id(), QStringLiteral("tov"));
    m_qml->key(Qt::Key_Escape);
    QCOMPARE(m_fixture->view->screen(), QStringLiteral("main"));
    QTRY_COMPARE(focusedRow(), QStringLiteral("tov"));

    m_qml->key(Qt::Key_Up);
    QCOMPARE(focusedRow(), QStringLiteral("webapp"));
    m_qml->key(Qt::Key_Space);
    QCOMPARE(m_fixture->view->chatSession()->id(), QStringLiteral("webapp"));
    m_qml->key(Qt::Key_Escape);
    QTRY_COMPARE(focusedRow(), QStringLiteral("webapp"));

    m_qml->key(Qt::Key_Menu);
    QTRY_VERIFY(m_qml->item(QStringLiteral("viewAgentItem")) && m_qml->item(QStringLiteral("viewAgentItem"))->isVisible());
    m_qml->key(Qt::Key_Escape);
    QTRY_VERIFY(!m_qml->item(QStringLiteral("viewAgentItem")) || !m_qml->item(QStringLiteral("viewAgentItem"))->isVisible());
    QCOMPARE(m_fixture->view->screen(), QStringLiteral("main"));
}

// Rows that come while the keyboard is elsewhere leave the list's current row at its top, where Tab comes
// in; Home and End go to the first and the last row.
void TestKeyboardQml::listTakesTabAtItsTopRow()
{
    send(QStringLiteral("webapp"), QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"npm test"},"tool_detail":"npm test")"));
    send(QStringLiteral("tov"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"Batch the saves")"));
    loadPopover();
    QTRY_COMPARE(focusedRow(), QStringLiteral("webapp"));
    m_qml->key(Qt::Key_End);
    QCOMPARE(focusedRow(), QStringLiteral("tov"));
    m_qml->key(Qt::Key_Home);
    QCOMPARE(focusedRow(), QStringLiteral("webapp"));
    m_qml->key(Qt::Key_Down);
    QCOMPARE(focusedRow(), QStringLiteral("tov"));
    m_qml->key(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("newSessionButton"));

    // A waiting session comes above the row the list was on.
    send(QStringLiteral("site"), QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Read")"));
    QTRY_COMPARE(m_qml->items(QStringLiteral("sessionRow")).size(), 3);
    QTRY_COMPARE(m_qml->item(QStringLiteral("sessionList"))->property("currentIndex").toInt(), 0);
    QCOMPARE(tabStops(3, Qt::ShiftModifier), (QStringList{"allowButton", "denyButton", "sessionRow"}));
    QCOMPARE(focusedRow(), QStringLiteral("webapp"));
}

// Tab or Down from the search field goes to the highlighted row (New Session when none is), the keyboard
// follows the highlight, Space opens the row, and Escape goes back a screen at a time.
void TestKeyboardQml::browserFromTheKeyboard()
{
    m_fixture->storePast(QStringLiteral("past-1"), QStringLiteral("/home/dev/api"), std::nullopt, {QStringLiteral("Add a health check")}, 5);
    m_fixture->storePast(QStringLiteral("past-2"), QStringLiteral("/home/dev/notes"), std::nullopt, {QStringLiteral("Sort the notes")}, 10);
    loadPopover();
    MenuBarView& view = *m_fixture->view;
    view.openSearch();
    QTRY_COMPARE(view.recentSessionResults().size(), 2);
    QTRY_COMPARE(focusedName(), QStringLiteral("searchField"));

    // Down from the field takes the keyboard into the rows with the highlight.
    m_qml->key(Qt::Key_Down);
    QCOMPARE(focusedName(), QStringLiteral("newSessionRow"));
    QCOMPARE(view.pickerSelectionIndex(), 0);
    m_qml->key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusedName(), QStringLiteral("searchField"));
    m_qml->key(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("newSessionRow"));
    QCOMPARE(view.pickerSelectionIndex(), 0);
    m_qml->key(Qt::Key_Down);
    QCOMPARE(view.pickerSelectionIndex(), 1);
    QCOMPARE(focusedName(), QStringLiteral("searchResultRow"));
    m_qml->key(Qt::Key_Down);
    QCOMPARE(view.pickerSelectionIndex(), 2);
    QCOMPARE(m_qml->focused()->property("title").toString(), QStringLiteral("notes"));
    m_qml->key(Qt::Key_Up);
    QCOMPARE(m_qml->focused()->property("title").toString(), QStringLiteral("api"));
    // Back to the field and in again: the keyboard lands on the highlighted row.
    m_qml->key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusedName(), QStringLiteral("searchField"));
    m_qml->key(Qt::Key_Tab);
    QCOMPARE(m_qml->focused()->property("title").toString(), QStringLiteral("api"));

    m_qml->key(Qt::Key_Space);
    QCOMPARE(view.screen(), QStringLiteral("resume"));
    QCOMPARE(view.preLaunchSession()->session->id(), QStringLiteral("past-1"));
    m_qml->key(Qt::Key_Escape);
    QCOMPARE(view.screen(), QStringLiteral("browser"));
    m_qml->key(Qt::Key_Escape);
    QCOMPARE(view.screen(), QStringLiteral("main"));
}

// Tab and Down in the search field go into the projects, Up and Down move between them, Return opens one,
// and Escape goes back from its page.
void TestKeyboardQml::pickerFromTheKeyboard()
{
    m_fixture->addProject(QStringLiteral("src/webapp"), {QStringLiteral("w1")}, 5);
    m_fixture->addProject(QStringLiteral("src/notes"), {QStringLiteral("n1")}, 60);
    loadPopover();
    MenuBarView& view = *m_fixture->view;
    view.openNewSessionPicker();
    QTRY_COMPARE(view.pickerProjects()->rowCount(), 2);
    QVERIFY(m_qml->settle());
    // The picker opens with the keyboard in its search field; Tab goes into the projects.
    QTRY_COMPARE(focusedName(), QStringLiteral("searchField"));
    m_qml->key(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("projectPickerRow"));
    QCOMPARE(m_qml->focused()->property("name").toString(), QStringLiteral("webapp"));
    QVERIFY(m_qml->click(QStringLiteral("searchField")));

    m_qml->key(Qt::Key_Down);
    QCOMPARE(focusedName(), QStringLiteral("projectPickerRow"));
    QCOMPARE(m_qml->focused()->property("name").toString(), QStringLiteral("webapp"));
    m_qml->key(Qt::Key_Down);
    QCOMPARE(m_qml->focused()->property("name").toString(), QStringLiteral("notes"));
    m_qml->key(Qt::Key_Return);
    QCOMPARE(view.screen(), QStringLiteral("project"));
    QCOMPARE(view.selectedProject()->name, QStringLiteral("notes"));
    m_qml->key(Qt::Key_Escape);
    QCOMPARE(view.screen(), QStringLiteral("main"));

    view.openNewSessionPicker();
    QTRY_COMPARE(view.screen(), QStringLiteral("picker"));
    m_qml->key(Qt::Key_Escape);
    QCOMPARE(view.screen(), QStringLiteral("browser"));
}

// Escape closes the session's details, then the stop confirmation, and only then leaves the chat.
void TestKeyboardQml::chatEscapeClosesWhatIsOpenFirst()
{
    TovSession* session = send(QStringLiteral("tov"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"Batch the saves")"));
    loadPopover();
    MenuBarView& view = *m_fixture->view;
    view.openChat(session);
    QTRY_VERIFY(m_qml->item(QStringLiteral("chatView")));
    view.chat()->setShowSessionInfo(true);
    m_qml->key(Qt::Key_Escape);
    QVERIFY(!view.chat()->showSessionInfo());
    view.chat()->askToStop();
    QVERIFY(view.chat()->showKillConfirm());
    m_qml->key(Qt::Key_Escape);
    QVERIFY(!view.chat()->showKillConfirm());
    QCOMPARE(view.screen(), QStringLiteral("chat"));
    m_qml->key(Qt::Key_Escape);
    QCOMPARE(view.screen(), QStringLiteral("main"));
    QVERIFY(m_fixture->kills.isEmpty());
}

// The display modes are reached with Tab, Up and Down move between them, Space chooses, and Escape goes
// back a step.
void TestKeyboardQml::setupChoicesFromTheKeyboard()
{
    OnboardingFixture fixture;
    QVERIFY(fixture.isValid());
    OnboardingViewModel model(fixture.settings(), fixture.player, fixture.environment());
    // The window goes before its view model.
    const auto closeWindow = qScopeGuard([this] { m_qml.reset(); });
    QVERIFY(m_qml->load(QStringLiteral("OnboardingView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(&model)}},
                        QSize(520, 480)));
    QTRY_VERIFY(m_qml->window()->isActive());
    while (model.currentStep() != OnboardingStep::displayMode)
        model.advance();
    const QList<QQuickItem*> choices = [this] {
        QList<QQuickItem*> found;
        for (const QString& name : {QStringLiteral("displayMode-menuBar"), QStringLiteral("displayMode-notch"),
                                    QStringLiteral("displayMode-both")}) {
            if (QQuickItem* item = m_qml->item(name))
                found.append(item);
        }
        return found;
    }();
    QVERIFY2(choices.size() >= 2, "the machine offers at least two display modes");
    QTRY_VERIFY(choices.first()->isVisible());

    for (int i = 0; i < 8 && m_qml->focused() != choices.first(); ++i)
        m_qml->key(Qt::Key_Tab);
    QCOMPARE(m_qml->focused(), choices.first());
    m_qml->key(Qt::Key_Down);
    QCOMPARE(m_qml->focused(), choices.at(1));
    m_qml->key(Qt::Key_Up);
    m_qml->key(Qt::Key_Up);
    QCOMPARE(m_qml->focused(), choices.first());
    m_qml->key(Qt::Key_Down);
    m_qml->key(Qt::Key_Space);
    QCOMPARE(QStringLiteral("displayMode-") + model.selectedDisplayMode(), choices.at(1)->objectName());
    m_qml->key(Qt::Key_Escape);
    QCOMPARE(model.currentStep(), OnboardingStep::sounds);
}

QTEST_MAIN(TestKeyboardQml)
#include "tst_keyboardqml.moc"
