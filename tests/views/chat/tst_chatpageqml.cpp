#include "hooks/agentsessionid.h"
#include "hooks/hookscriptprocess.h"
#include "views/chat/chatviewmodel.h"
#include "views/hookedpopover.h"
#include "views/transcriptline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

namespace {

// Claude Code's recorded event of that name, for this session and this transcript.
QByteArray recorded(const QByteArray& eventName, const QString& sessionID, const QString& transcriptPath)
{
    return recordedHookEvent(QStringLiteral("hooks-edit.jsonl"), eventName, sessionID, transcriptPath);
}

} // namespace

// The chat page in the real popover, offscreen, over a real hook server, registry and permission store:
// a session that Claude Code's recorded events announce through the real hook script, its transcript a
// real file that grows while the page is shown, and its held permission request answered by the card.
class TestChatPageQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void growingTranscriptAndHeldRequest();
    void anotherSessionKeepsThePage();

private:
    std::unique_ptr<QProcess> runHookScript(const QByteArray& event);
    bool appendToTranscript(const QByteArray& bytes, const QString& name = QStringLiteral("transcript.jsonl"));
    QString transcriptPath(const QString& name = QStringLiteral("transcript.jsonl")) const { return m_popover->path(name); }
    // The session once the hook script has reported its prompt, its transcript at that path.
    TovSession* startSession(const QString& id, const QString& transcriptPath);
    // Clicks the permission card's Allow once the session's request is held; the behaviour the hook
    // script was answered with.
    QString allowOnTheCard(QProcess& request);

    std::unique_ptr<HookedPopover> m_popover;
};

void TestChatPageQml::init()
{
    m_popover = std::make_unique<HookedPopover>();
    QVERIFY(m_popover->load());
}

void TestChatPageQml::cleanup()
{
    m_popover.reset();
}

std::unique_ptr<QProcess> TestChatPageQml::runHookScript(const QByteArray& event)
{
    return startHookScript(m_popover->port(), event);
}

bool TestChatPageQml::appendToTranscript(const QByteArray& bytes, const QString& name)
{
    QFile file(transcriptPath(name));
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

TovSession* TestChatPageQml::startSession(const QString& id, const QString& transcriptPath)
{
    const std::unique_ptr<QProcess> start = runHookScript(recorded("UserPromptSubmit", id, transcriptPath));
    if (!QTest::qWaitFor([&] { return start->state() == QProcess::NotRunning; }, 20000))
        return nullptr;
    if (!QTest::qWaitFor([&] { return m_popover->sessions.findSession(id) != nullptr; }, 5000))
        return nullptr;
    return m_popover->sessions.findSession(id);
}

QString TestChatPageQml::allowOnTheCard(QProcess& request)
{
    const bool shown = QTest::qWaitFor(
        [this] {
            QQuickItem* card = m_popover->qml->item(QStringLiteral("permissionCard"));
            return card && card->isVisible();
        },
        20000);
    if (!shown || !m_popover->qml->click(QStringLiteral("allowButton")))
        return QString();
    if (!QTest::qWaitFor([&] { return request.state() == QProcess::NotRunning; }, 20000))
        return QString();
    return QJsonDocument::fromJson(request.readAllStandardOutput())
        .object()
        .value(QStringLiteral("hookSpecificOutput"))
        .toObject()
        .value(QStringLiteral("decision"))
        .toObject()
        .value(QStringLiteral("behavior"))
        .toString();
}

void TestChatPageQml::growingTranscriptAndHeldRequest()
{
    const QString id = agentSessionID(QStringLiteral("chat-page-session"));
    QVERIFY(appendToTranscript(transcriptLine("user", "u1", "Create hello.py")));
    TovSession* session = startSession(id, transcriptPath());
    QVERIFY(session);

    m_popover->view.openChat(session);
    QTRY_VERIFY(m_popover->qml->item(QStringLiteral("chatView")));
    ChatViewModel* chat = m_popover->view.chat();
    QCOMPARE(chat->session(), session);
    QQuickItem* list = m_popover->qml->item(QStringLiteral("transcriptList"));
    QVERIFY(list);
    QTRY_COMPARE(list->property("count").toInt(), 1);

    // The agent writes its answer while the page is shown, the last line in two pieces.
    const QByteArray answer = transcriptLine("assistant", "a1", "I will write it now.");
    QSignalSpy refreshed(chat, &ChatViewModel::transcriptRefreshed);
    QVERIFY(appendToTranscript(answer.left(answer.size() / 2)));
    QVERIFY(refreshed.wait(5000));
    QCOMPARE(chat->messages()->messages().size(), 1);
    QVERIFY(appendToTranscript(answer.mid(answer.size() / 2)));
    QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 2, 5000);
    QCOMPARE(chat->messages()->messages().last().text, QStringLiteral("I will write it now."));

    // The agent asks for permission: the card's Allow answers the request the hook script holds.
    const std::unique_ptr<QProcess> request = runHookScript(recorded("PermissionRequest", id, transcriptPath()));
    QCOMPARE(allowOnTheCard(*request), QStringLiteral("allow"));
    QCOMPARE(session->state(), SessionState::working);
    QTRY_VERIFY(!m_popover->qml->item(QStringLiteral("permissionCard"))->isVisible());
}

void TestChatPageQml::anotherSessionKeepsThePage()
{
    // The popover hands the shown page another session (a launched session taking its placeholder's
    // place): the page is not built again, what the user typed and sent stays, and its actions reach the
    // new session.
    QVERIFY(appendToTranscript(transcriptLine("user", "p1", "Start the server"), QStringLiteral("placeholder.jsonl")));
    QVERIFY(appendToTranscript(transcriptLine("user", "l1", "Start the server"), QStringLiteral("launched.jsonl")));
    TovSession* placeholder = startSession(agentSessionID(QStringLiteral("placeholder")), transcriptPath(QStringLiteral("placeholder.jsonl")));
    TovSession* launched = startSession(agentSessionID(QStringLiteral("launched")), transcriptPath(QStringLiteral("launched.jsonl")));
    QVERIFY(placeholder && launched);

    m_popover->view.openChat(placeholder);
    QTRY_VERIFY(m_popover->qml->item(QStringLiteral("chatView")));
    const QPointer<QQuickItem> page = m_popover->qml->item(QStringLiteral("chatView"));
    ChatViewModel* chat = m_popover->view.chat();
    QTRY_COMPARE(chat->messages()->count(), 1);
    // A terminal that takes the text: these sessions run in none Tov types into.
    chat->onSendText = [](const QString&, const TerminalBridge::Delivered& delivered) {
        if (delivered)
            delivered({true, {}});
    };
    chat->setTypedText(QStringLiteral("draft"));
    chat->send(QStringLiteral("and open it"));

    m_popover->view.openChat(launched);
    QCOMPARE(chat->session(), launched);
    QVERIFY(page);
    QCOMPARE(m_popover->qml->item(QStringLiteral("chatView")), page.data());
    QCOMPARE(chat->typedText(), QStringLiteral("draft"));
    // The next tick reads the launched session's transcript; the sent text stays behind it until there.
    QVERIFY(appendToTranscript(transcriptLine("assistant", "l2", "Running."), QStringLiteral("launched.jsonl")));
    QTRY_COMPARE_WITH_TIMEOUT(chat->messages()->count(), 3, 5000);
    QCOMPARE(chat->messages()->messages().at(1).text, QStringLiteral("Running."));
    QCOMPARE(chat->messages()->messages().last().text, QStringLiteral("and open it"));

    const std::unique_ptr<QProcess> request =
        runHookScript(recorded("PermissionRequest", agentSessionID(QStringLiteral("launched")), transcriptPath(QStringLiteral("launched.jsonl"))));
    QCOMPARE(allowOnTheCard(*request), QStringLiteral("allow"));
    QCOMPARE(launched->state(), SessionState::working);
}

QTEST_MAIN(TestChatPageQml)
#include "tst_chatpageqml.moc"
