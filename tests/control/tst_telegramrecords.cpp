/*
 * Decodes Bot API reply bodies into typed records and requires a reply to decode fully or fail
 * with an error text. The getUpdates rows render a decoded reply through the describe helpers into
 * one string, where an empty expectation means decoding must fail. Another set of rows feeds the
 * same bodies to the sendMessage and createForumTopic decoders, showing which result shape each
 * one accepts and that a body may suit one decoder and not the other.
 */
#include "control/telegramrecords.h"

#include <QTest>

// Bot API replies decode all or nothing into Tov's records.
class TelegramRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void getUpdatesReply_data();
    void getUpdatesReply();
    void sendAndTopicReplies_data();
    void sendAndTopicReplies();
};

namespace {

// Only fields that are present are written, so a missing optional and a null one render the same
// and a row can show that both are dropped.
QString describe(const TelegramMessage& message)
{
    QString text = QStringLiteral("message %1 chat %2").arg(message.message_id).arg(message.chat.id);
    if (message.message_thread_id)
        text += QStringLiteral(" thread %1").arg(*message.message_thread_id);
    if (message.text)
        text += QStringLiteral(" text '%1'").arg(*message.text);
    // Recursion follows the chain of answered messages to any depth, nesting each one in
    // parentheses.
    if (message.reply_to_message)
        text += QStringLiteral(" answers (%1)").arg(describe(*message.reply_to_message));
    return text;
}

// One line per update, so a table row states the whole decoded reply.
QString describe(const TelegramResponse& response)
{
    // Each update contributes one line, and an update with neither a message nor a callback query
    // shows only its id.
    QStringList lines;
    for (const TelegramUpdate& update : response.result) {
        QString line = QStringLiteral("update %1").arg(update.update_id);
        if (update.message)
            line += QStringLiteral(": ") + describe(*update.message);
        // A callback query without data is printed as "no data", which keeps it distinct from data
        // that is an empty string.
        if (const auto& query = update.callback_query) {
            line += QStringLiteral(": query '%1'").arg(query->id);
            // The data is optional while the query id is not, so only the data is tested before
            // use.
            line += query->data ? QStringLiteral(" data '%1'").arg(*query->data) : QStringLiteral(" no data");
            if (query->message)
                line += QStringLiteral(" on (%1)").arg(describe(*query->message));
        }
        lines << line;
    }
    // An empty result leaves nothing after the separator, which is why the empty-result row
    // expects "ok|".
    return (response.ok ? QStringLiteral("ok") : QStringLiteral("not ok")) + QLatin1Char('|') + lines.join(QLatin1Char('|'));
}

// An error reply carries no result: getUpdates decoding rejects it, while the send and topic
// decoders accept it with an empty result.
const QByteArray apiError = R"({"ok":false,"error_code":401,"description":"Unauthorized"})";

} // namespace

void TelegramRecordsTest::getUpdatesReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // empty: the reply must fail to decode

    // An empty list is a valid result, and the reply decodes to zero updates.
    QTest::newRow("empty result") << QByteArray(R"({"ok":true,"result":[]})") << QStringLiteral("ok|");
    // The ok flag is decoded as given and does not decide success; a false ok with a valid result
    // still decodes.
    QTest::newRow("ok is not consulted") << QByteArray(R"({"ok":false,"result":[]})") << QStringLiteral("not ok|");
    // Keys the records do not know, such as "extra", "date" and "from", are skipped instead of
    // failing the reply.
    QTest::newRow("text message in a topic, unknown keys ignored")
        << QByteArray(R"({"ok":true,"extra":[1,{}],"result":[{"update_id":7,"message":{"message_id":3,
            "message_thread_id":12,"text":"hi","date":1700000000,"from":{"id":1},"chat":{"id":42,"type":"private"}}}]})")
        << QStringLiteral("ok|update 7: message 3 chat 42 thread 12 text 'hi'");
    // 9007199254740993 is 2^53+1, which a double cannot hold exactly, so the row fails unless ids
    // are read as exact 64-bit integers. The chat id is also below -2^31.
    QTest::newRow("64-bit ids below -2^31 and above 2^53")
        << QByteArray(R"({"ok":true,"result":[{"update_id":9007199254740993,
            "message":{"message_id":1,"chat":{"id":-1001234567890}}}]})")
        << QStringLiteral("ok|update 9007199254740993: message 1 chat -1001234567890");
    // An update with only an unknown payload keeps its id, which the relay still needs to advance
    // its offset.
    QTest::newRow("update of another kind") << QByteArray(R"({"ok":true,"result":[{"update_id":1,"poll":{}}]})")
                                            << QStringLiteral("ok|update 1");
    // A null optional counts as absent instead of failing the reply, and an unknown "photo" key is
    // ignored.
    QTest::newRow("message without text, null optionals")
        << QByteArray(R"({"ok":true,"result":[{"update_id":2,"callback_query":null,
            "message":{"message_id":5,"text":null,"message_thread_id":null,"photo":[],"chat":{"id":-5}}}]})")
        << QStringLiteral("ok|update 2: message 5 chat -5");
    // Answered messages are decoded recursively, two levels deep here.
    QTest::newRow("two nested answered messages")
        << QByteArray(R"({"ok":true,"result":[{"update_id":3,"message":{"message_id":30,"text":"c","chat":{"id":1},
            "reply_to_message":{"message_id":20,"text":"b","chat":{"id":1},
            "reply_to_message":{"message_id":10,"text":"a","chat":{"id":1}}}}}]})")
        << QStringLiteral("ok|update 3: message 30 chat 1 text 'c' answers (message 20 chat 1 text 'b' answers "
                          "(message 10 chat 1 text 'a'))");
    // The result is not sorted by update_id: 9 stays before 5. A callback query's message is
    // decoded like any other message.
    QTest::newRow("button presses with and without data, updates kept in order")
        << QByteArray(R"({"ok":true,"result":[{"update_id":9,"callback_query":{"id":"q1","data":"allow:s1",
            "message":{"message_id":4,"chat":{"id":-100}}}},{"update_id":5,"callback_query":{"id":"q2"}}]})")
        << QStringLiteral("ok|update 9: query 'q1' data 'allow:s1' on (message 4 chat -100)|update 5: query 'q2' no data");

    // The rows from here on must fail, and each failure must produce a non-empty error text.
    QTest::newRow("an error reply has no result") << apiError << QString();
    // A single update missing its required id fails the whole reply, even though the first update
    // is valid.
    QTest::newRow("update without update_id")
        << QByteArray(R"({"ok":true,"result":[{"update_id":1},{"message":{"message_id":1,"chat":{"id":1}}}]})")
        << QString();
    QTest::newRow("message without chat, one bad update fails the reply")
        << QByteArray(R"({"ok":true,"result":[{"update_id":1},{"update_id":2,"message":{"message_id":1}}]})")
        << QString();
    // A missing required field at the third level of nesting still fails the whole reply.
    QTest::newRow("deeply nested message without chat")
        << QByteArray(R"({"ok":true,"result":[{"update_id":3,"message":{"message_id":30,"chat":{"id":1},
            "reply_to_message":{"message_id":20,"chat":{"id":1},"reply_to_message":{"message_id":10}}}}]})")
        << QString();
    // A required field that is null fails the reply, unlike an optional one.
    QTest::newRow("required null") << QByteArray(R"({"ok":true,"result":[{"update_id":null}]})") << QString();
    // An optional field of the wrong type fails the reply instead of being read as absent.
    QTest::newRow("optional of another type")
        << QByteArray(R"({"ok":true,"result":[{"update_id":1,"message":{"message_id":1,"text":5,"chat":{"id":1}}}]})")
        << QString();
    // Ids must be JSON numbers; a numeric string is rejected, not converted.
    QTest::newRow("chat id as a string") << QByteArray(R"({"ok":true,"result":[{"update_id":1,
        "message":{"message_id":1,"chat":{"id":"-100"}}}]})") << QString();
    // A fractional number is not accepted as an integer id.
    QTest::newRow("fractional id") << QByteArray(R"({"ok":true,"result":[{"update_id":1.5}]})") << QString();
    // The callback query id must be a string, so a number here fails.
    QTest::newRow("callback query id as a number")
        << QByteArray(R"({"ok":true,"result":[{"update_id":1,"callback_query":{"id":17}}]})") << QString();
    // The result must be an array and the body must be an object; both shapes are checked.
    QTest::newRow("result not a list") << QByteArray(R"({"ok":true,"result":{}})") << QString();
    QTest::newRow("top-level list") << QByteArray(R"([{"ok":true,"result":[]}])") << QString();
    QTest::newRow("not JSON") << QByteArray("<html>Bad Gateway</html>") << QString();
    // An empty body fails like any other non-JSON body.
    QTest::newRow("empty body") << QByteArray() << QString();
}

void TelegramRecordsTest::getUpdatesReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    QString error;
    const std::optional<TelegramResponse> response = TelegramResponse::decode(body, &error);
    // A failing row requires both that no value is returned and that the error explains why.
    if (expected.isEmpty()) {
        QVERIFY(!response);
        QVERIFY2(!error.isEmpty(), "a failure says what did not fit");
    } else {
        // On an unexpected failure, the decoder's own error text becomes the test message.
        QVERIFY2(response, qPrintable(error));
        QCOMPARE(describe(*response), expected);
    }
}

void TelegramRecordsTest::sendAndTopicReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("sendMessage");      // "fails", or ok and the sent message id
    QTest::addColumn<QString>("createForumTopic"); // "fails", or ok and the topic

    // The send and topic decoders accept a reply without a result, whatever ok says.
    QTest::newRow("an error reply decodes without a result") << apiError << QStringLiteral("not ok, no result")
                                                             << QStringLiteral("not ok, no result");
    QTest::newRow("ok without result") << QByteArray(R"({"ok":true})") << QStringLiteral("ok, no result")
                                       << QStringLiteral("ok, no result");
    // A message result lacks message_thread_id and name, so the topic decoder rejects the same
    // body that the send decoder accepts.
    QTest::newRow("sent message")
        << QByteArray(R"({"ok":true,"result":{"message_id":77,"chat":{"id":1},"text":"x"}})")
        << QStringLiteral("ok, 77") << QStringLiteral("fails");
    // The thread id is below -2^31 and must come back exactly. The sendMessage decoder rejects
    // this result because it has no message_id.
    QTest::newRow("created topic")
        << QByteArray(R"({"ok":true,"result":{"message_thread_id":-9000000000,"name":"Fix it","icon_color":7322096}})")
        << QStringLiteral("fails") << QStringLiteral("ok, -9000000000 'Fix it'");
    // The send decoder needs only message_id here, while the topic decoder requires a name, so the
    // verdicts swap.
    QTest::newRow("topic without name")
        << QByteArray(R"({"ok":true,"result":{"message_thread_id":5,"message_id":5}})") << QStringLiteral("ok, 5")
        << QStringLiteral("fails");
    // ok is required by both decoders, even when the result would fit.
    QTest::newRow("ok missing") << QByteArray(R"({"result":{"message_id":1}})") << QStringLiteral("fails")
                                << QStringLiteral("fails");
    // A result that is present but not an object fails both decoders; it is not treated as absent.
    QTest::newRow("result of another type") << QByteArray(R"({"ok":true,"result":true})") << QStringLiteral("fails")
                                            << QStringLiteral("fails");
}

void TelegramRecordsTest::sendAndTopicReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, sendMessage);
    QFETCH(QString, createForumTopic);

    // Each decoder's outcome is flattened into one string: "fails", or the ok state followed by
    // the result's key fields or "no result".
    const auto okText = [](bool ok) { return ok ? QStringLiteral("ok, ") : QStringLiteral("not ok, "); };
    QString sent = QStringLiteral("fails");
    // The send decoder returns an optional and takes no error parameter.
    if (const auto reply = TelegramSendResponse::decode(body))
        sent = okText(reply->ok)
               + (reply->result ? QString::number(reply->result->message_id) : QStringLiteral("no result"));
    QString topic = QStringLiteral("fails");
    if (const auto reply = TelegramForumTopicResponse::decode(body))
        topic = okText(reply->ok)
                + (reply->result ? QStringLiteral("%1 '%2'").arg(reply->result->message_thread_id).arg(reply->result->name)
                                 : QStringLiteral("no result"));
    QCOMPARE(sent, sendMessage);
    QCOMPARE(topic, createForumTopic);
}

QTEST_GUILESS_MAIN(TelegramRecordsTest)
#include "tst_telegramrecords.moc"
