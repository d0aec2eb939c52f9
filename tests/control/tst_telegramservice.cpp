/*
 * Runs the real TelegramService client against a StandInBotAPI on the local host and checks its
 * long-poll loop from start to end. Each test builds a Relay that wires the service to the API, a
 * FakeSleep that replaces the back-off clock, and recording callbacks. It then sets a token and
 * chat to start polling, scripts replies by method name, and waits for the next getUpdates, which
 * goes out only after the previous batch is handled. The tests check pausing, restarts, back-off
 * delays, offsets, how updates turn into callbacks or API calls, exact chat matching, and that the
 * token never reaches standard output, the last error or the debug log.
 */
#include "control/telegramservice.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <unistd.h>

#include "control/standinbotapi.h"
#include "platform/keychainhelper.h"
#include "platform/defaults.h"
#include "sessions/tovsession.h"

using namespace std::chrono_literals;

// The relay runs its real client against a stand-in Bot API on 127.0.0.1.
class TelegramServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void newServiceIsIdle();
    void pollingFollowsTheSettings();
    void handlesUpdates_data();
    void handlesUpdates();
    void chatIDMatchesExactly();
    void backsOffAfterFailures();
    void tokenThatFormsNoURLSendsNothing();
    void restartAbortsTheLongPoll();
    void restartWakesTheBackoffSleep();
    void updateBeingHandledRunsToItsEndOnce();
    void tokenNeverShows_data();
    void tokenNeverShows();

private:
    // A temporary home is set in initTestCase, so the settings and the debug log are written under
    // it.
    QTemporaryDir m_home;
    // Set only when TOV_TEST_SERVICES is set; the keychain checks run only then.
    bool m_privateKeyring = false;
};

namespace {

// The chat id as it is configured, in text, and it must match the numeric chat id -1001234567890
// in the scripted updates.
const QString servedChat = QStringLiteral("-1001234567890");

// Stands in for the back-off clock: records each delay and returns at once, or, when told to block,
// waits until polling is cancelled or restarted and records whether that woke it.
class FakeSleep
{
public:
    // When false, each delay is only recorded, so back-off costs no real time.
    bool block = false;

    // The lambda captures this, so the FakeSleep must outlive any service that holds the function.
    // A blocking call waits up to 120 s, and the bool it receives back records whether something
    // woke it early.
    TelegramBackoffSleep function()
    {
        return [this](std::chrono::milliseconds delay, const std::function<bool(std::chrono::milliseconds)>& wait) {
            {
                // The service calls this from its polling thread while the test reads from the
                // main thread, so each access to the lists takes the mutex.
                QMutexLocker locker(&m_mutex);
                m_delays << delay.count();
            }
            if (!block)
                return;
            const bool woken = wait(120s);
            QMutexLocker locker(&m_mutex);
            m_wokenEarly << woken;
        };
    }

    QList<qint64> delays() const
    {
        QMutexLocker locker(&m_mutex);
        return m_delays;
    }
    QList<bool> wokenEarly() const
    {
        QMutexLocker locker(&m_mutex);
        return m_wokenEarly;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable QMutex m_mutex;
    QList<qint64> m_delays;
    QList<bool> m_wokenEarly;
};

// Catches what the process writes to its standard output while it lives. The test framework's own
// lines (a failure's report) are passed on once the capture ends.
class StdoutCapture
{
public:
    // Flushing first keeps output buffered before the capture out of the file. dup keeps the real
    // descriptor so it can be put back, and dup2 sends descriptor 1 to the temporary file.
    StdoutCapture()
    {
        std::fflush(stdout);
        m_file.open();
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }

    // Reading ends the capture, so every later write goes to the real standard output. Later calls
    // return the same text.
    QString text()
    {
        restore();
        return m_text;
    }

private:
    void restore()
    {
        // m_saved set to -1 marks the capture as already ended, so the destructor after text()
        // does nothing more.
        if (m_saved < 0)
            return;
        // Flushing before switching back puts buffered writes into the file instead of the
        // restored output.
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
        m_file.seek(0);
        m_text = QString::fromUtf8(m_file.readAll());
        // Only the service's lines, which carry the "[Tov Telegram] " prefix, are held back. A
        // QTest failure written during the capture is still shown.
        for (const QString& line : m_text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!line.startsWith(QLatin1String("[Tov Telegram] ")))
                std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
        }
        std::fflush(stdout);
    }

    QTemporaryFile m_file;
    int m_saved = -1;
    QString m_text;
};

// One service wired to a stand-in Bot API, with every callback recorded.
struct Relay {
    // Declared before the service, so the API and the sleep are built before it and destroyed
    // after it, and the service never outlives them.
    StandInBotAPI api;
    FakeSleep sleep;
    TelegramService service{api.base(), sleep.function()};
    QStringList callbacks;
    // Cleared if any callback runs on a thread other than the application's.
    bool allOnMainThread = true;

    // Passing false installs no callbacks, for the row showing that an update is consumed even
    // with nobody to receive it.
    explicit Relay(bool installCallbacks = true)
    {
        if (!installCallbacks)
            return;
        const auto record = [this](const QString& call) {
            // The thread is checked before recording, so a single call from the polling thread is
            // enough to fail the test.
            allOnMainThread = allOnMainThread && QThread::currentThread() == qApp->thread();
            callbacks << call;
        };
        service.setOnReply([record](const QString& id, const QString& reply) {
            record(QStringLiteral("reply(%1, %2)").arg(id, reply));
        });
        service.setOnAllow([record](const QString& id) { record(QStringLiteral("allow(%1)").arg(id)); });
        service.setOnAnswerQuestion([record](const QString& id, qint64 index) {
            record(QStringLiteral("answer(%1, %2)").arg(id).arg(index));
        });
        service.setOnNewSession([record](const QString& prompt, qint64 topic) {
            record(QStringLiteral("newSession(%1, %2)").arg(prompt).arg(topic));
        });
    }

    // Polling starts only once both a token and a chat are set.
    void configure(const QString& token = QStringLiteral("123:TOKEN"), const QString& chat = servedChat)
    {
        service.setBotToken(token);
        service.setChatID(chat);
    }

    // Waits for the `n`th getUpdates and then for everything the worker posted before sending it.
    bool waitForPoll(int n)
    {
        // The 20 s limit is generous for a local server. Posted events are delivered even on a
        // timeout, so the callbacks are complete before the caller asserts.
        const bool arrived = QTest::qWaitFor([&] { return api.count(QStringLiteral("getUpdates")) >= n; }, 20000);
        QCoreApplication::sendPostedEvents();
        return arrived;
    }

    QStringList offsets() const
    {
        // The query string of each getUpdates in the order sent, which is how tests read the
        // offset the service asked for.
        QStringList found;
        for (const auto& request : api.of(QStringLiteral("getUpdates")))
            found << request.query();
        return found;
    }
};

// Every such session is in the hasQuestion state, and only its id and questions differ.
std::unique_ptr<TovSession> session(const QString& id, const std::optional<TovSession::Questions>& questions)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return std::make_unique<TovSession>(TovSessionRecord{.id = id,
                                                         .state = SessionState::hasQuestion,
                                                         .lastUpdated = now,
                                                         .startedAt = now,
                                                         .questions = questions});
}

// The options list is created even for no labels. Each option has a label and an empty second
// field.
HookEvent::Question question(const QStringList& labels)
{
    HookEvent::Question asked;
    asked.question = QStringLiteral("Go on?");
    asked.options.emplace();
    for (const QString& label : labels)
        asked.options->append({label, std::nullopt});
    return asked;
}

// Sessions as the registry lists them: session-a asks "Yes"/"No" first; a later session with the same id
// and sessions without usable questions give no labels.
QList<TovSession*> listedSessions()
{
    // The static storage keeps the pointers valid across every row of handlesUpdates, and the
    // empty() check builds it only once.
    static std::vector<std::unique_ptr<TovSession>> sessions;
    if (sessions.empty()) {
        HookEvent::Question noOptions;
        noOptions.question = QStringLiteral("Which?");
        // An empty question list, so a press for session-b would find no label.
        sessions.push_back(session(QStringLiteral("session-b"), TovSession::Questions{}));
        sessions.push_back(session(QStringLiteral("session-a"),
                                   TovSession::Questions{question({QStringLiteral("Yes"), QStringLiteral("No")}),
                                                         question({QStringLiteral("Later")})}));
        // A second session-a, listed after the first, with three options. The rows expect index 1
        // to give "No", so only the first listing counts.
        sessions.push_back(session(QStringLiteral("session-a"),
                                   TovSession::Questions{question({QStringLiteral("A"), QStringLiteral("B"),
                                                                   QStringLiteral("C")})}));
        // A question without options, so a press for "other" falls back to "Option N".
        sessions.push_back(session(QStringLiteral("other"), TovSession::Questions{noOptions}));
        sessions.push_back(session(QStringLiteral("session-c"), std::nullopt));
    }
    QList<TovSession*> listed;
    for (const auto& made : sessions)
        listed << made.get();
    return listed;
}

// The caller passes the result array as JSON text.
QByteArray updatesReply(const QByteArray& updates)
{
    return R"({"ok":true,"result":)" + updates + "}";
}

} // namespace

void TelegramServiceTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Pointing HOME and the XDG folders at the temporary directory keeps saved settings and the
    // debug log out of the user's own.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
    // The service saves to fixed Keychain accounts: only a throw-away keyring may receive them.
    m_privateKeyring = qEnvironmentVariableIsSet("TOV_TEST_SERVICES");
    // Without a private keyring, removing the session bus address leaves the service no keyring to
    // write to, and the tests skip their keychain checks.
    if (!m_privateKeyring)
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void TelegramServiceTest::newServiceIsIdle()
{
    // A run before this one may have left values in the throw-away keyring: a new service changes none.
    std::optional<QString> tokenBefore, chatBefore;
    // Values from an earlier run are read first, so the test compares them instead of expecting
    // empty ones.
    if (m_privateKeyring) {
        tokenBefore = KeychainHelper::read(TelegramService::botTokenAccount);
        chatBefore = KeychainHelper::read(TelegramService::chatIDAccount);
    }
    Relay relay;
    QCOMPARE(relay.service.botToken(), QString());
    QCOMPARE(relay.service.chatID(), QString());
    QVERIFY(!relay.service.isPaused());
    QVERIFY(!relay.service.isConfigured());
    QVERIFY(!relay.service.isPolling());
    QCOMPARE(relay.service.lastUpdateID(), 0);
    QCOMPARE(relay.service.lastError(), std::nullopt);

    relay.service.startPolling(); // no token: nothing starts
    QVERIFY(!relay.service.isPolling());
    // Letting queued events run first catches a poll that starts later, not only one that starts
    // during the call.
    QCoreApplication::processEvents();
    QVERIFY(relay.api.requests.isEmpty());
    // Building a service must not write the paused setting.
    QVERIFY(!Defaults::standard().contains(TelegramService::pausedKey));
    if (m_privateKeyring) {
        QCOMPARE(KeychainHelper::read(TelegramService::botTokenAccount), tokenBefore);
        QCOMPARE(KeychainHelper::read(TelegramService::chatIDAccount), chatBefore);
    }
}

void TelegramServiceTest::pollingFollowsTheSettings()
{
    StdoutCapture console;
    Relay relay;
    // Without a private keyring, nothing is read back, and expectSaved passes without checking.
    const auto saved = [&](const QString& account) {
        return m_privateKeyring ? KeychainHelper::read(account) : std::nullopt;
    };
    const auto expectSaved = [&](const QString& account, const QString& value) {
        return !m_privateKeyring || saved(account) == std::optional<QString>(value);
    };

    relay.service.setBotToken(QStringLiteral("123:ABC"));
    QVERIFY(!relay.service.isPolling());
    QVERIFY(expectSaved(TelegramService::botTokenAccount, QStringLiteral("123:ABC")));

    // The chat completes the settings, and polling is reported at once, before any request reaches
    // the API.
    relay.service.setChatID(servedChat);
    QVERIFY(relay.service.isPolling());
    QVERIFY(relay.waitForPoll(1));
    const auto first = relay.api.requests.first();
    QCOMPARE(first.verb, QByteArray("GET"));
    // The first offset is lastUpdateID + 1 = 1. The request is a GET with no body, and timeout=30
    // asks the API to hold it as a long poll.
    QCOMPARE(first.target, QStringLiteral("/bot123:ABC/getUpdates?offset=1&timeout=30"));
    QVERIFY(first.body.isEmpty());
    QVERIFY(expectSaved(TelegramService::chatIDAccount, servedChat));

    // Updates 7, 5 and 9 (from another chat: consumed, not acted on) move the offset past the highest.
    relay.api.queue(QStringLiteral("getUpdates"),
                    updatesReply(R"([{"update_id":7,"message":{"message_id":1,"text":"hi","chat":{"id":1}}},
                        {"update_id":5},{"update_id":9,"message":{"message_id":2,"text":"yo","chat":{"id":1}}}])"));
    QVERIFY(relay.waitForPoll(2));
    // Updates are consumed by their highest id, not by the last one in the list, so the next
    // offset becomes 10.
    QCOMPARE(relay.service.lastUpdateID(), 9);

    // Pausing stops polling, saves true, and drops the held getUpdates, which the API counts as
    // abandoned.
    relay.service.setIsPaused(true);
    QVERIFY(!relay.service.isPolling());
    QCOMPARE(Defaults::standard().boolValue(TelegramService::pausedKey), std::optional<bool>(true));
    QVERIFY(QTest::qWaitFor([&] { return relay.api.abandonedHeldRequests == 1; }, 20000));

    relay.service.setIsPaused(false);
    QCOMPARE(Defaults::standard().boolValue(TelegramService::pausedKey), std::optional<bool>(false));
    QVERIFY(relay.waitForPoll(3));

    // The same token again is saved again and restarts the poll, from the same offset.
    relay.service.setBotToken(QStringLiteral("123:ABC"));
    QVERIFY(relay.waitForPoll(4));
    QCOMPARE(relay.api.abandonedHeldRequests, 2);
    // Pausing and the repeated token both restart from the kept offset 10, and the first request
    // alone used 1.
    QCOMPARE(relay.offsets(), QStringList({QStringLiteral("offset=1&timeout=30"), QStringLiteral("offset=10&timeout=30"),
                                           QStringLiteral("offset=10&timeout=30"), QStringLiteral("offset=10&timeout=30")}));

    // An empty token stops polling, abandons a third held request and saves the empty value.
    relay.service.setBotToken(QString());
    QVERIFY(!relay.service.isPolling());
    QVERIFY(QTest::qWaitFor([&] { return relay.api.abandonedHeldRequests == 3; }, 20000));
    QVERIFY(expectSaved(TelegramService::botTokenAccount, QString()));
    // No delays were recorded, because no stop along the way was counted as a failure needing
    // back-off.
    QVERIFY(relay.sleep.delays().isEmpty());
    QVERIFY2(!console.text().contains(QLatin1String("Poll error")), "a cancelled poll is no error");
}

void TelegramServiceTest::handlesUpdates_data()
{
    QTest::addColumn<QByteArray>("updates");
    QTest::addColumn<QStringList>("answers");  // scripted "method reply-body" for this row
    QTest::addColumn<bool>("callbacksInstalled");
    QTest::addColumn<QStringList>("sent");     // every Bot API call but getUpdates: "method {json}"
    QTest::addColumn<QStringList>("callbacks");
    QTest::addColumn<QString>("lastError");

    // The "\\n" pairs are JSON escapes, since the expected text is compared with the request body
    // as it was sent.
    const QString startAnswer = QStringLiteral("Tovarine connected.\\n\\nYour chat ID: %1\\n\\nPaste this into Tovarine "
                                               "Settings > Telegram > Chat ID.");
    // Every generated update has id 11 and message id 3. The chat defaults to the served one, and
    // a topic is added only when thread is given.
    const auto message = [](const char* text, qint64 chat = -1001234567890, const char* thread = nullptr) {
        QByteArray json = R"({"update_id":11,"message":{"message_id":3,"chat":{"id":)" + QByteArray::number(chat)
                          + R"(},"text":")" + text + '"';
        if (thread)
            json += R"(,"message_thread_id":)" + QByteArray(thread);
        return "[" + json + "}}]";
    };
    // The query id q7 and message 40 appear in the answerCallbackQuery and editMessageReplyMarkup
    // calls the rows expect.
    const auto press = [](const char* data, qint64 chat = -1001234567890) {
        return R"([{"update_id":11,"callback_query":{"id":"q7","data":")" + QByteArray(data)
               + R"(","message":{"message_id":40,"chat":{"id":)" + QByteArray::number(chat) + "}}}}]";
    };
    // After a handled press, the buttons are removed by setting an empty inline keyboard on the
    // pressed message.
    const QString removeButtons = QStringLiteral(
        R"(editMessageReplyMarkup {"chat_id":"-1001234567890","message_id":40,"reply_markup":{"inline_keyboard":[]}})");
    const auto answered = [](const QString& text) {
        return QStringLiteral(R"(answerCallbackQuery {"callback_query_id":"q7","text":"%1"})").arg(text);
    };

    // /start is answered in any chat, with that chat's own id, so a user can find out what to
    // configure.
    QTest::newRow("/start from another chat gets that chat's id")
        << message("/start", 555) << QStringList() << true
        << QStringList{QStringLiteral(R"(sendMessage {"chat_id":"555","reply_to_message_id":3,"text":")")
                       + startAnswer.arg(555) + QStringLiteral("\"}")}
        << QStringList() << QString();
    // A word that starts with /start, such as "/startle", still triggers the reply. The topic id
    // 77 is copied into the reply so it lands in that topic.
    QTest::newRow("a longer /start word in a topic is answered in that topic")
        << message("/startle", -1001234567890, "77") << QStringList() << true
        << QStringList{QStringLiteral(R"(sendMessage {"chat_id":"-1001234567890","message_thread_id":77,)"
                                      R"("reply_to_message_id":3,"text":")")
                       + startAnswer.arg(servedChat) + QStringLiteral("\"}")}
        << QStringList() << QString();
    // The last error holds the whole reply body, not only its description.
    QTest::newRow("a failed answer keeps the whole reply body as the last error")
        << message("/start") << QStringList{QStringLiteral(R"(sendMessage {"ok":false,"error_code":400,"description":"Bad Request: chat not found"})")}
        << true << QStringList{QStringLiteral(R"(sendMessage {"chat_id":"-1001234567890","reply_to_message_id":3,"text":")")
                               + startAnswer.arg(servedChat) + QStringLiteral("\"}")}
        << QStringList() << QStringLiteral(R"({"ok":false,"error_code":400,"description":"Bad Request: chat not found"})");
    QTest::newRow("other chats are ignored") << message("abc hello", 555) << QStringList() << true << QStringList()
                                             << QStringList() << QString();
    // Topic 6 belongs to session-b through setSessionTopics, so the text is passed as a reply
    // unchanged, even when it looks like a command.
    QTest::newRow("text in a session's topic is its reply, even a run command")
        << message("/run tests", -1001234567890, "6") << QStringList() << true << QStringList()
        << QStringList{QStringLiteral("reply(session-b, /run tests)")} << QString();
    // Only the first space is removed, so the reply keeps the second one: " fix the build".
    QTest::newRow("first word begins a session id: addressed as typed")
        << message("session-a  fix the build") << QStringList() << true << QStringList()
        << QStringList{QStringLiteral("reply(session-a,  fix the build)")} << QString();
    QTest::newRow("a first word that begins no session id is ignored")
        << message("hello there") << QStringList() << true << QStringList() << QStringList() << QString();
    // The topic name is cut to the first 64 characters of the prompt, while newSession gets the
    // whole prompt and the id of the topic the API returned.
    QTest::newRow("run outside a topic opens one named with the prompt's first 64 characters")
        << message("/run Add a test for every decoder failure we have seen in production logs this week")
        << QStringList() << true
        << QStringList{QStringLiteral(R"(createForumTopic {"chat_id":"-1001234567890","name":"Add a test for every )"
                                      R"(decoder failure we have seen in production "})")}
        << QStringList{QStringLiteral("newSession(Add a test for every decoder failure we have seen in production "
                                      "logs this week, 500)")}
        << QString();
    // Inside a topic, no new topic is made and its id, 88, is used. /claude starts a session like
    // /run, and the prompt keeps its leading space.
    QTest::newRow("a second space starts the prompt")
        << message("/claude  x", -1001234567890, "88") << QStringList() << true << QStringList()
        << QStringList{QStringLiteral("newSession( x, 88)")} << QString();
    // An empty prompt sends nothing, not even a createForumTopic.
    QTest::newRow("run with no prompt is ignored") << message("/run ") << QStringList() << true << QStringList()
                                                   << QStringList() << QString();
    // An ok reply without a result gives no topic id, so no session is started.
    QTest::newRow("no topic created: no run")
        << message("/run deploy") << QStringList{QStringLiteral(R"(createForumTopic {"ok":true})")} << true
        << QStringList{QStringLiteral(R"(createForumTopic {"chat_id":"-1001234567890","name":"deploy"})")}
        << QStringList() << QString();
    // Index 1 resolves to "No" from session-a's first question. The index goes to onAnswerQuestion
    // unchanged.
    QTest::newRow("question button within the options")
        << press("answer:session-a:1") << QStringList() << true
        << QStringList{answered(QStringLiteral("Answered: No")), removeButtons}
        << QStringList{QStringLiteral("answer(session-a, 1)")} << QString();
    // Out-of-range and negative indices are still passed on, but the answer text falls back to
    // "Option N".
    QTest::newRow("question index beyond the options")
        << press("answer:session-a:2") << QStringList() << true
        << QStringList{answered(QStringLiteral("Answered: Option 2")), removeButtons}
        << QStringList{QStringLiteral("answer(session-a, 2)")} << QString();
    QTest::newRow("negative question index")
        << press("answer:session-a:-1") << QStringList() << true
        << QStringList{answered(QStringLiteral("Answered: Option -1")), removeButtons}
        << QStringList{QStringLiteral("answer(session-a, -1)")} << QString();
    QTest::newRow("question of an unknown session")
        << press("answer:other:0") << QStringList() << true
        << QStringList{answered(QStringLiteral("Answered: Option 0")), removeButtons}
        << QStringList{QStringLiteral("answer(other, 0)")} << QString();
    // "1:2" is not an integer, so the query is answered and the buttons removed, but no callback
    // runs.
    QTest::newRow("an index that is no number answers and calls nothing")
        << press("answer:session-a:1:2") << QStringList() << true
        << QStringList{answered(QStringLiteral("Answered: Option 1:2")), removeButtons} << QStringList() << QString();
    // An empty index leaves fewer than two pieces, so not even the press is answered.
    QTest::newRow("answer data without two pieces is ignored")
        << press("answer:session-a:") << QStringList() << true << QStringList() << QStringList() << QString();
    QTest::newRow("allow") << press("allow:session-a") << QStringList() << true
                           << QStringList{answered(QStringLiteral("\u2705 Allowed")), removeButtons}
                           << QStringList{QStringLiteral("allow(session-a)")} << QString();
    // Any data other than allow or answer counts as a denial, answered without a callback because
    // the Relay installs none for it.
    QTest::newRow("anything else denies") << press("deny:session-a") << QStringList() << true
                                          << QStringList{answered(QStringLiteral("\u274C Denied")), removeButtons}
                                          << QStringList() << QString();
    // A press is answered only when its message is in the served chat.
    QTest::newRow("button in another chat is not answered") << press("allow:session-a", 555) << QStringList() << true
                                                            << QStringList() << QStringList() << QString();
    QTest::newRow("button without its message is not answered")
        << QByteArray(R"([{"update_id":11,"callback_query":{"id":"q7","data":"allow:x"}}])") << QStringList() << true
        << QStringList() << QStringList() << QString();
    // Without data, the press is handled like its message, which the decoded query does not carry,
    // so nothing happens even though its text names a session.
    QTest::newRow("button without data is treated as its (absent) message")
        << QByteArray(R"([{"update_id":11,"callback_query":{"id":"q7","message":{"message_id":40,)"
                      R"("chat":{"id":-1001234567890},"text":"session-a hi"}}}])")
        << QStringList() << true << QStringList() << QStringList() << QString();
    QTest::newRow("without callbacks the update is still consumed")
        << press("allow:session-a") << QStringList() << false
        << QStringList{answered(QStringLiteral("\u2705 Allowed")), removeButtons} << QStringList() << QString();
    // The press is handled before the message. Thread 9 has no session, so "session-b go on" is
    // addressed by its first word.
    QTest::newRow("updates handled in order")
        << QByteArray(R"([{"update_id":12,"callback_query":{"id":"q7","data":"allow:session-b","message":{"message_id":40,)"
                      R"("chat":{"id":-1001234567890}}}},{"update_id":13,"message":{"message_id":3,)"
                      R"("chat":{"id":-1001234567890},"text":"session-b go on","message_thread_id":9}}])")
        << QStringList() << true << QStringList{answered(QStringLiteral("\u2705 Allowed")), removeButtons}
        << QStringList{QStringLiteral("allow(session-b)"), QStringLiteral("reply(session-b, go on)")} << QString();
}

void TelegramServiceTest::handlesUpdates()
{
    QFETCH(QByteArray, updates);
    QFETCH(QStringList, answers);
    QFETCH(bool, callbacksInstalled);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, callbacks);
    QFETCH(QString, lastError);

    Relay relay(callbacksInstalled);
    // These topic ids decide which messages count as session replies in the rows.
    relay.service.setSessionTopics({{QStringLiteral("session-a"), 5}, {QStringLiteral("session-b"), 6}});
    relay.service.refreshQuestionLabels(listedSessions());
    // Each scripted answer is split at its first space into the method name and the reply body.
    for (const QString& answer : answers)
        relay.api.queue(answer.section(QLatin1Char(' '), 0, 0), answer.section(QLatin1Char(' '), 1).toUtf8());
    relay.configure();
    // The getUpdates reply is queued only after the first poll has arrived, so the scripted
    // updates answer that poll.
    QVERIFY(relay.waitForPoll(1));
    relay.api.queue(QStringLiteral("getUpdates"), updatesReply(updates));
    QVERIFY(relay.waitForPoll(2));

    QStringList calls;
    for (const auto& request : std::as_const(relay.api.requests)) {
        if (request.method() == QLatin1String("getUpdates"))
            continue;
        QCOMPARE(request.verb, QByteArray("POST"));
        QCOMPARE(request.contentType, QByteArray("application/json"));
        calls << request.method() + QLatin1Char(' ') + request.json();
    }
    QCOMPARE(calls, sent);
    QCOMPARE(relay.callbacks, callbacks);
    QVERIFY(relay.allOnMainThread);
    QCOMPARE(relay.service.lastErrorText(), lastError);
    // The final poll asks from lastUpdateID + 1, for example 12 after update 11.
    QCOMPARE(relay.offsets().last(), QStringLiteral("offset=%1&timeout=30").arg(relay.service.lastUpdateID() + 1));
}

void TelegramServiceTest::chatIDMatchesExactly()
{
    Relay relay;
    relay.service.setSessionTopics({{QStringLiteral("session-a"), 5}});
    // The trailing space makes the configured chat differ from the update's chat, and with no
    // trimming all three updates are ignored.
    relay.configure(QStringLiteral("123:TOKEN"), servedChat + QLatin1Char(' '));
    QVERIFY(relay.waitForPoll(1));
    relay.api.queue(QStringLiteral("getUpdates"), updatesReply(R"([
        {"update_id":1,"message":{"message_id":3,"chat":{"id":-1001234567890},"text":"session-a hi"}},
        {"update_id":2,"message":{"message_id":4,"chat":{"id":-1001234567890},"text":"hi","message_thread_id":5}},
        {"update_id":3,"callback_query":{"id":"q","data":"allow:session-a","message":{"message_id":4,
         "chat":{"id":-1001234567890}}}}])"));
    QVERIFY(relay.waitForPoll(2));

    QVERIFY(relay.callbacks.isEmpty());
    // The two requests are the two getUpdates, so nothing was sent for the three updates.
    QCOMPARE(relay.api.requests.size(), 2);
}

void TelegramServiceTest::backsOffAfterFailures()
{
    StdoutCapture console;
    Relay relay;
    const QString getUpdates = QStringLiteral("getUpdates");
    // Six bad replies, one success, one 409 error and two more successes make ten answered polls,
    // and the eleventh stays held.
    for (int i = 0; i < 6; ++i)
        relay.api.queue(getUpdates, "not json");
    relay.api.queue(getUpdates, updatesReply("[]"));
    relay.api.queue(getUpdates, R"({"ok":false,"error_code":409,"description":"Conflict"})", 409);
    relay.api.queue(getUpdates, updatesReply("[]"));
    relay.api.queue(getUpdates, updatesReply("[]"));
    relay.configure();
    QVERIFY(relay.waitForPoll(11));

    // Consecutive failures double the delay from 2000 ms and stop at 30000. A success resets it,
    // so the 409 after one waits 2000 again.
    QCOMPARE(relay.sleep.delays(), QList<qint64>({2000, 4000, 8000, 16000, 30000, 30000, 2000}));
    // An empty result is a success: the next poll goes out at once, with the same offset.
    const QStringList offsets = relay.offsets();
    QCOMPARE(QSet<QString>(offsets.cbegin(), offsets.cend()), QSet<QString>{QStringLiteral("offset=1&timeout=30")});
    const QString output = console.text();
    // The seven failures each print one poll error, and the successes print none.
    QCOMPARE(output.count(QLatin1String("[Tov Telegram] Poll error: ")), 7);
}

void TelegramServiceTest::tokenThatFormsNoURLSendsNothing()
{
    StdoutCapture console;
    Relay relay;
    // A token with a space forms no valid URL, so each attempt fails before any request and still
    // backs off.
    relay.configure(QStringLiteral("123:AB CD"));
    QVERIFY(QTest::qWaitFor([&] { return relay.sleep.delays().size() >= 6; }, 20000));
    relay.service.cancelPolling();

    QCOMPARE(relay.sleep.delays().mid(0, 6), QList<qint64>({2000, 4000, 8000, 16000, 30000, 30000}));
    QVERIFY(relay.api.requests.isEmpty());
    // These failures reach neither the API nor standard output.
    QCOMPARE(console.text(), QString());
}

void TelegramServiceTest::restartAbortsTheLongPoll()
{
    StdoutCapture console;
    Relay relay;
    relay.configure();
    QVERIFY(relay.waitForPoll(1));

    // Changing the chat restarts polling: the held first poll is abandoned, and the second stays
    // held.
    relay.service.setChatID(QStringLiteral("-42"));
    QVERIFY(relay.waitForPoll(2));
    QVERIFY(QTest::qWaitFor([&] { return relay.api.abandonedHeldRequests == 1; }, 20000));
    QCOMPARE(relay.api.heldCount(), 1);
    // An aborted poll is no failure, so it brings no back-off and no error line.
    QVERIFY(relay.sleep.delays().isEmpty());
    QVERIFY(!console.text().contains(QLatin1String("Poll error")));
}

void TelegramServiceTest::restartWakesTheBackoffSleep()
{
    Relay relay;
    // The sleep now waits for real, so a restart has to wake it or the next poll would wait for up
    // to 120 s.
    relay.sleep.block = true;
    relay.api.queue(QStringLiteral("getUpdates"), "not json");
    relay.configure();
    QVERIFY(QTest::qWaitFor([&] { return relay.sleep.delays().size() == 1; }, 20000));

    relay.service.setBotToken(QStringLiteral("456:NEW"));
    QVERIFY(relay.waitForPoll(2));
    // The restart woke the sleep early, and the next poll uses the new token with the unchanged
    // offset 1.
    QCOMPARE(relay.sleep.wokenEarly(), QList<bool>{true});
    QCOMPARE(relay.api.requests.last().target, QStringLiteral("/bot456:NEW/getUpdates?offset=1&timeout=30"));
}

void TelegramServiceTest::updateBeingHandledRunsToItsEndOnce()
{
    Relay relay;
    // Held createForumTopic requests keep the /run update in mid-handling until a reply is queued.
    relay.api.hold(QStringLiteral("createForumTopic"));
    relay.configure();
    QVERIFY(relay.waitForPoll(1));
    relay.api.queue(QStringLiteral("getUpdates"),
                    updatesReply(R"([{"update_id":4,"message":{"message_id":3,"chat":{"id":-1001234567890},"text":"/run build it"}}])"));
    QVERIFY(QTest::qWaitFor([&] { return relay.api.count(QStringLiteral("createForumTopic")) == 1; }, 20000));

    // Setting the same chat restarts polling while update 4 is still being handled.
    relay.service.setChatID(servedChat); // restart while the update waits for its topic
    relay.api.queue(QStringLiteral("createForumTopic"), R"({"ok":true,"result":{"message_thread_id":31,"name":"build it"}})");
    QVERIFY(relay.waitForPoll(2));

    // The update finishes once: one topic, one newSession with its id 31, and a next offset of 5,
    // so update 4 is not fetched again.
    QCOMPARE(relay.callbacks, QStringList{QStringLiteral("newSession(build it, 31)")});
    QCOMPARE(relay.api.count(QStringLiteral("createForumTopic")), 1);
    QCOMPARE(relay.offsets(), QStringList({QStringLiteral("offset=1&timeout=30"), QStringLiteral("offset=5&timeout=30")}));
}

void TelegramServiceTest::tokenNeverShows_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("no server listening") << QStringLiteral("unreachable");
    QTest::newRow("connection closed without a reply") << QStringLiteral("closed");
    QTest::newRow("a reply that is no JSON") << QStringLiteral("garbage");
    QTest::newRow("redirected to an unknown scheme") << QStringLiteral("redirect");
    QTest::newRow("an error reply that repeats the token") << QStringLiteral("echo");
}

void TelegramServiceTest::tokenNeverShows()
{
    QFETCH(QString, scenario);
    const QString token = QStringLiteral("987654:SECRET_tok-en");
    StdoutCapture console;

    StandInBotAPI api;
    QUrl base = api.base();
    if (scenario == QLatin1String("unreachable")) {
        // The server closes when the block ends, leaving the base pointing at a local port where
        // nothing listens.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        base.setPort(closed.serverPort());
    }
    for (const QString& method : {QStringLiteral("getUpdates"), QStringLiteral("sendMessage")}) {
        if (scenario == QLatin1String("closed")) { // twice: the client resends once on a closed connection
            api.queue(method, StandInBotAPI::Answer{{}, 200, true});
            api.queue(method, StandInBotAPI::Answer{{}, 200, true});
        }
        else if (scenario == QLatin1String("garbage"))
            api.queue(method, "<html>oops</html>", 502);
        else if (scenario == QLatin1String("echo"))
            api.queue(method, R"({"ok":false,"description":"no bot )" + token.toUtf8() + R"("})");
        else if (scenario == QLatin1String("redirect"))
            api.queue(method, StandInBotAPI::Answer{{}, 302, false});
    }
    // A /start whose answer fails puts the failure into lastError.
    api.queue(QStringLiteral("getUpdates"),
              updatesReply(R"([{"update_id":1,"message":{"message_id":3,"chat":{"id":5},"text":"/start"}}])"));

    // The service is built directly here so that it can use the changed base URL.
    FakeSleep sleep;
    TelegramService service(base, sleep.function());
    service.setBotToken(token);
    service.setChatID(QStringLiteral("5"));
    // The test stops after two back-off delays or once a last error is set, whichever the scenario
    // reaches first.
    const bool failed =
        QTest::qWaitFor([&] { return sleep.delays().size() >= 2 || !service.lastErrorText().isEmpty(); }, 20000);
    // Cancelling and then delivering posted events means the output and the last error are final
    // before they are read.
    service.cancelPolling();
    QCoreApplication::sendPostedEvents();
    const QString output = console.text();
    QVERIFY2(failed, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("[Tov Telegram] ")), qPrintable(output));
    // The token is searched raw, percent-encoded, and as its secret part alone, so even a partial
    // leak is caught.
    const QStringList forms{token, QString::fromLatin1(QUrl::toPercentEncoding(token)), QStringLiteral("SECRET")};
    for (const QString& form : forms) {
        QVERIFY2(!output.contains(form), qPrintable(output));
        QVERIFY2(!service.lastErrorText().contains(form), qPrintable(service.lastErrorText()));
    }
    QFile log(m_home.path() + QStringLiteral("/data/Tov/debug.log"));
    // The log file may not exist; when it does, it must not hold the secret either.
    if (log.open(QIODevice::ReadOnly))
        QVERIFY(!log.readAll().contains("SECRET"));
}

QTEST_GUILESS_MAIN(TelegramServiceTest)
#include "tst_telegramservice.moc"
