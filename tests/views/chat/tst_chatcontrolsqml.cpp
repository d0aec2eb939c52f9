/*
 * Drives ChatView.qml as a user would, with a ChatViewModel whose callbacks only record what they
 * were asked to do. init gives each test a fresh view model with those callbacks. load builds a
 * session in the state a row names, hands it to the view model and loads the page around that view
 * model. The tests then click, type and press Return, and compare the recorded calls, how items
 * fade in, and where the line is that tells why a message was not sent.
 */
#include "sessions/tovsession.h"
#include "views/chat/chatviewmodel.h"
#include "views/qmltest.h"

#include <QTest>

namespace {

// A live session in a terminal that takes typed text, in the state the row names.
TovSessionRecord sessionIn(const QString& state)
{
    // Every row starts from a live, working session; the named states change only the state and
    // the fields that state draws. Any other name, such as "working", leaves it working.
    TovSessionRecord record{.id = QStringLiteral("controls-session"),
                            .terminalType = QStringLiteral("kitty"),
                            .terminalSessionID = QStringLiteral("7"),
                            .state = SessionState::working,
                            .lastUpdated = QDateTime::currentDateTimeUtc(),
                            .startedAt = QDateTime::currentDateTimeUtc(),
                            .isAlive = true,
                            .projectName = QStringLiteral("webapp"),
                            .cwd = QStringLiteral("/home/dev/webapp")};
    // The tool text is marked whole and reused as the request text, so the page has the full
    // command to show.
    if (state == QLatin1String("permission")) {
        record.state = SessionState::needsPermission;
        record.toolName = QStringLiteral("Bash");
        record.toolDetail = QStringLiteral("npm test");
        record.toolText = QStringLiteral("npm test");
        record.toolTextWhole = true;
        record.requestText = record.toolText;
    } else if (state == QLatin1String("question")) {
        record.state = SessionState::hasQuestion;
        record.toolName = QStringLiteral("AskUserQuestion");
        // One question with two options; the page names its option buttons questionOption0 and
        // questionOption1 by index, and the rows click them by those names.
        record.questions = QList<HookEvent::Question>{
            {QStringLiteral("Which database?"), std::nullopt,
             QList<HookEvent::QuestionOption>{{QStringLiteral("Postgres"), std::nullopt},
                                              {QStringLiteral("SQLite"), std::nullopt}},
             false}};
    }
    return record;
}

// How opaque an item is drawn: its own opacity times its parents'. A popup's is its own.
qreal shownOpacity(QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    // A popup is no QQuickItem and has no parent items, so its own opacity property is all there
    // is to read.
    if (!item)
        return object->property("opacity").toReal();
    qreal opacity = 1.0;
    // For example, an item at 0.5 inside a parent at 0.5 is drawn at 0.25; a fade on any ancestor
    // is caught this way.
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

} // namespace

// The chat page's controls pressed as a user presses them, each reaching the page's callback: the Deny
// menu's items, the question's options, Return in the message field, the send button, the title and the
// stop confirmation. And the page's changes that animate start where they were and end where they go.
class TestChatControlsQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void controlsReachTheirCallbacks_data();
    void controlsReachTheirCallbacks();
    void changesAnimate_data();
    void changesAnimate();
    void textNotSentStaysWithWhy();

private:
    bool load(const QString& state);

    std::unique_ptr<TovSession> m_session;
    std::unique_ptr<ChatViewModel> m_chat;
    std::unique_ptr<QmlTest> m_qml;
    QStringList m_calls;
};

void TestChatControlsQml::init()
{
    m_calls.clear();
    // A new view model for each test, so callbacks replaced in one test (such as onSendText) do
    // not reach the next.
    m_chat = std::make_unique<ChatViewModel>(nullptr);
    m_chat->onSendText = [this](const QString& text, TerminalBridge::Delivered) { m_calls.append(QStringLiteral("send ") + text); };
    m_chat->onAllow = [this] { m_calls.append(QStringLiteral("allow")); };
    m_chat->onDeny = [this] { m_calls.append(QStringLiteral("deny")); };
    m_chat->onAlwaysAllow = [this] { m_calls.append(QStringLiteral("alwaysAllow")); };
    // The interrupt callback is what Deny & Stop reaches, hence the name it is logged under.
    m_chat->onInterrupt = [this] { m_calls.append(QStringLiteral("denyAndStop")); };
    m_chat->onAnswerQuestion = [this](int index) { m_calls.append(QStringLiteral("answer %1").arg(index)); };
    m_chat->onFocus = [this] { m_calls.append(QStringLiteral("focus")); };
    m_chat->onKill = [this] { m_calls.append(QStringLiteral("kill")); };
    m_chat->onClose = [this] { m_calls.append(QStringLiteral("close")); };
    // Opening the details is no callback but a property change, so the signal is logged as a call
    // in the same list and its order is checked with the rest.
    connect(m_chat.get(), &ChatViewModel::showSessionInfoChanged, this, [this] {
        m_calls.append(m_chat->showSessionInfo() ? QStringLiteral("info shown") : QStringLiteral("info hidden"));
    });
}

void TestChatControlsQml::cleanup()
{
    // The page holds the view model and the view model holds the session by raw pointer, so they
    // are destroyed in that order: no holder outlives what it points to.
    m_qml.reset();
    m_chat.reset();
    m_session.reset();
}

bool TestChatControlsQml::load(const QString& state)
{
    // The session is made before the page is loaded, so the page's first frame already shows the
    // row's state.
    m_session = std::make_unique<TovSession>(sessionIn(state));
    m_chat->setSession(m_session.get());
    m_qml = std::make_unique<QmlTest>();
    // The view model is the page's viewModel property; the false return when loading fails stops
    // the test at QVERIFY(load(...)).
    return m_qml->load(QStringLiteral("ChatView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(m_chat.get())}},
                       QSize(380, 440));
}

void TestChatControlsQml::controlsReachTheirCallbacks_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("steps");   // "click:<objectName>", "type:<text>", "key:Return"
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("Deny menu: Deny") << "permission" << QStringList{"click:denyMenuButton", "click:denyItem"}
                                     << QStringList{"deny"};
    QTest::newRow("Deny menu: Deny & Stop")
        << "permission" << QStringList{"click:denyMenuButton", "click:denyAndStopItem"} << QStringList{"denyAndStop"};
    QTest::newRow("first option") << "question" << QStringList{"click:questionOption0"} << QStringList{"answer 0"};
    QTest::newRow("second option") << "question" << QStringList{"click:questionOption1"} << QStringList{"answer 1"};
    QTest::newRow("Return in the message field")
        << "working" << QStringList{"click:messageField", "type:run it", "key:Return"} << QStringList{"send run it"};
    QTest::newRow("send button") << "working" << QStringList{"click:messageField", "type:go on", "click:sendButton"}
                                 << QStringList{"send go on"};
    // Return in an empty field sends nothing, so no call is expected.
    QTest::newRow("Return with nothing typed")
        << "working" << QStringList{"click:messageField", "key:Return"} << QStringList{};
    QTest::newRow("title opens and closes the details")
        << "working" << QStringList{"click:titleButton", "click:titleButton"} << QStringList{"info shown", "info hidden"};
    QTest::newRow("stop, then Stop") << "working" << QStringList{"click:stopButton", "click:confirmStopButton"}
                                     << QStringList{"kill", "close"};
    // Cancel reaches no callback; afterwards the stop button must come back, as checked below.
    QTest::newRow("stop, then Cancel") << "working" << QStringList{"click:stopButton", "click:cancelStopButton"}
                                       << QStringList{};
}

void TestChatControlsQml::controlsReachTheirCallbacks()
{
    QFETCH(QString, state);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);

    QVERIFY(load(state));
    for (const QString& step : steps) {
        // section(':', 1) keeps everything after the first colon, so typed text may hold colons of
        // its own.
        const QString what = step.section(u':', 1);
        if (step.startsWith(QLatin1String("click:"))) {
            // What a step brings on screen (a menu, the confirmation) may fade in: wait until it can be reached.
            QTRY_VERIFY2(m_qml->item(what) && m_qml->item(what)->isVisible() && m_qml->item(what)->opacity() == 1.0,
                         qPrintable(what));
            // The item is fully opaque by now, but the page is let to settle before the click.
            QVERIFY(m_qml->settle());
            QVERIFY2(m_qml->click(what), qPrintable(what));
        } else if (step.startsWith(QLatin1String("type:"))) {
            m_qml->type(what);
        } else {
            QTest::keyClick(m_qml->window(), Qt::Key_Return);
        }
    }
    QCOMPARE(m_calls, calls);
    // After Cancel the confirmation goes away, and the stop button must be visible again.
    if (state == QLatin1String("working") && steps.contains(QStringLiteral("click:cancelStopButton")))
        QTRY_VERIFY(m_qml->item(QStringLiteral("stopButton"))->isVisible());
}

void TestChatControlsQml::changesAnimate_data()
{
    QTest::addColumn<QString>("press");     // the control pressed
    QTest::addColumn<QString>("changing");  // the item that fades in

    QTest::newRow("stop control") << "stopButton" << "confirmStopButton";
    QTest::newRow("session details") << "titleButton" << "sessionInfoPopup";
}

// The change starts from where the item was, not at its end, and ends fully shown.
void TestChatControlsQml::changesAnimate()
{
    QFETCH(QString, press);
    QFETCH(QString, changing);

    QVERIFY(load(QStringLiteral("working")));
    // The opacity is read at once after the click, before the event loop runs the animation.
    QVERIFY(m_qml->click(press));
    QObject* item = m_qml->item(changing);
    if (!item)
        item = m_qml->rootItem()->findChild<QObject*>(changing);   // a popup is no item
    QVERIFY(item);
    // Below 1.0 at once shows the fade starts where the item was (hidden) rather than jumping to
    // its end.
    QVERIFY2(shownOpacity(item) < 1.0, "shown at once, without its animation");
    QTRY_COMPARE(shownOpacity(item), 1.0);
}

// Text the session's terminal did not take is back in the field, and a line under the bar says why, until
// a message goes.
void TestChatControlsQml::textNotSentStaysWithWhy()
{
    bool takes = false;
    // Replaces the recording callback before load, so the page sends through this one. It answers
    // through delivered whether the terminal took the text, and if not, why; takes is read at each
    // send.
    m_chat->onSendText = [&takes](const QString&, const TerminalBridge::Delivered& delivered) {
        delivered({takes, takes ? QString() : QStringLiteral("this session's kitty does not listen for remote control")});
    };
    QVERIFY(load(QStringLiteral("working")));
    QVERIFY(!m_qml->item(QStringLiteral("notSentLine"))->isVisible());
    QVERIFY(m_qml->click(QStringLiteral("messageField")));
    m_qml->type(QStringLiteral("run it"));
    QTest::keyClick(m_qml->window(), Qt::Key_Return);

    QQuickItem* field = m_qml->item(QStringLiteral("messageField"));
    QQuickItem* line = m_qml->item(QStringLiteral("notSentLine"));
    // The typed text comes back into the field instead of being cleared, so the user can send it
    // again.
    QTRY_COMPARE(field->property("text").toString(), QStringLiteral("run it"));
    QTRY_VERIFY(line->isVisible());
    // The page wraps the reason as "Not sent: " plus the reason and a full stop.
    QCOMPARE(line->property("text").toString(),
             QStringLiteral("Not sent: this session's kitty does not listen for remote control."));
    // The top of the line is below the bottom of the field.
    QVERIFY(line->mapToScene({0, 0}).y() > field->mapToScene({0, field->height()}).y());
    QQuickItem* bar = m_qml->item(QStringLiteral("chatInputBar"));
    // The line has to end inside the input bar, so the bar grows to hold it rather than letting it
    // spill below. The message gives both values when it fails.
    QTRY_VERIFY2(line->mapToItem(bar, {0, line->height()}).y() <= bar->height(),
                 qPrintable(QStringLiteral("line ends at %1, the bar at %2")
                                .arg(line->mapToItem(bar, {0, line->height()}).y())
                                .arg(bar->height())));

    takes = true;
    // Return sends the text still in the field; this time it is taken.
    QTest::keyClick(m_qml->window(), Qt::Key_Return);
    // A message that goes hides the line and empties the field.
    QTRY_VERIFY(!line->isVisible());
    QCOMPARE(field->property("text").toString(), QString());
}

QTEST_MAIN(TestChatControlsQml)
#include "tst_chatcontrolsqml.moc"
