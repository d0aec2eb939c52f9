/*
 * Checks the helpers that turn transcript records into chat messages, and TranscriptMessage::load,
 * which reads a JSONL file into user, assistant and tool messages and keeps the last ones up to a
 * limit. Most tests are data-driven: a _data function lists named rows, and its partner fetches
 * each row and compares one call's result. Messages are compared through describe, a '|'-joined
 * line of role letter, id, text, tool name and summary, so one string list shows a whole expected
 * load. writeFile gives each file its own numbered name in one temporary folder.
 */
#include "sessions/transcriptmessage.h"
#include "sessions/transcriptparser.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

using Role = TranscriptMessage::Role;

namespace {

// One message in a compact, comparable form: role letter, id, text, tool name, summary.
QString describe(const TranscriptMessage& message)
{
    // Anything neither user nor assistant shows as "T"; in the rows below, that covers tool uses
    // and slash commands.
    const char* role = message.role == Role::user ? "U" : message.role == Role::assistant ? "A" : "T";
    // An absent tool name or summary prints "-" and an empty one prints nothing: "T|u1||/model|-"
    // has no summary, while "T|a1-tool-1||Odd|" has an empty one.
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(QLatin1String(role), message.id, message.text, message.toolName.value_or(QStringLiteral("-")),
             message.toolSummary.value_or(QStringLiteral("-")));
}

QStringList describeAll(const QList<TranscriptMessage>& messages)
{
    QStringList result;
    for (const TranscriptMessage& message : messages)
        result.append(describe(message));
    return result;
}

// A null pointer stands for no input at all; JSON that fails to parse would come back as an empty
// object, not as nullopt.
std::optional<QJsonObject> object(const char* json)
{
    if (!json)
        return std::nullopt;
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestTranscriptMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void extractText_data();
    void extractText();
    void extractTag_data();
    void extractTag();
    void stripSystemTags_data();
    void stripSystemTags();
    void summarizeToolUse_data();
    void summarizeToolUse();
    void shortenPath_data();
    void shortenPath();
    void lastPathComponent_data();
    void lastPathComponent();
    void splitsLines_data();
    void splitsLines();
    void utf8Cuts_data();
    void utf8Cuts();
    void timestamps_data();
    void timestamps();
    void load_data();
    void load();
    void limitKeepsTheLastWithTheirIds();
    void unreadableOrInvalidFileGivesNothing();
    void realTranscripts_data();
    void realTranscripts();

private:
    QString writeFile(const QByteArray& bytes);
    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestTranscriptMessage::init()
{
    // Runs before every test function; the folder itself is created once, with the test object.
    QVERIFY(m_dir.isValid());
}

QString TestTranscriptMessage::writeFile(const QByteArray& bytes)
{
    // The counter names files t1.jsonl, t2.jsonl and so on, never reusing one, so each load reads
    // the bytes written for it.
    const QString path = m_dir.filePath(QStringLiteral("t%1.jsonl").arg(++m_files));
    QFile file(path);
    // QVERIFY returns without a value and cannot be used in a function returning a path, so a
    // failed write ends the whole run instead.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestTranscriptMessage::extractText_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("expected");

    // String content comes back exactly as given, spaces and line feed included; this function
    // does not trim.
    QTest::newRow("string unchanged") << QByteArray(R"({"content":"  hi\n"})") << QStringLiteral("  hi\n");
    // Text blocks are joined with a line feed, and every other block is skipped.
    QTest::newRow("text blocks joined")
        << QByteArray(R"({"content":[{"type":"text","text":"a"},{"type":"tool_result"},{"type":"text","text":"b"}]})")
        << QStringLiteral("a\nb");
    // A text block whose text is a number is skipped, not turned into "5".
    QTest::newRow("text block with non-text text")
        << QByteArray(R"({"content":[{"type":"text","text":5},{"type":"text","text":"b"}]})") << QStringLiteral("b");
    QTest::newRow("no text blocks") << QByteArray(R"({"content":[{"type":"tool_result","content":"x"}]})") << QString();
    // One element that is not an object empties the whole result, though "a" came first.
    QTest::newRow("array with a non-object") << QByteArray(R"({"content":[{"type":"text","text":"a"},"b"]})") << QString();
    QTest::newRow("number") << QByteArray(R"({"content":5})") << QString();
    QTest::newRow("absent") << QByteArray(R"({})") << QString();
}

void TestTranscriptMessage::extractText()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, expected);
    QCOMPARE(TranscriptMessage::extractText(QJsonDocument::fromJson(message).object()), expected);
}

void TestTranscriptMessage::extractTag_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");   // "<none>" for no block

    // Only the inner text is returned; what stands around the block is ignored.
    QTest::newRow("simple") << QStringLiteral("x<command-name>/clear</command-name>y") << QStringLiteral("/clear");
    // Spaces and tabs are cut from both ends while line feeds stay, giving "\n/a\n".
    QTest::newRow("spaces and tabs trimmed, line breaks kept")
        << QStringLiteral("<command-name> \t\n/a\n\t </command-name>") << QStringLiteral("\n/a\n");
    QTest::newRow("no closing tag") << QStringLiteral("<command-name>/a") << QStringLiteral("<none>");
    // A closing tag before the opening one does not count, and with no close after the opening
    // there is no block.
    QTest::newRow("closing before opening") << QStringLiteral("</command-name><command-name>/a") << QStringLiteral("<none>");
    QTest::newRow("case-sensitive") << QStringLiteral("<Command-Name>/a</Command-Name>") << QStringLiteral("<none>");
    QTest::newRow("first block wins")
        << QStringLiteral("<command-name>a</command-name><command-name>b</command-name>") << QStringLiteral("a");
    QTest::newRow("empty inner") << QStringLiteral("<command-name></command-name>") << QString();
}

void TestTranscriptMessage::extractTag()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TranscriptMessage::extractTag(QStringLiteral("command-name"), text).value_or(QStringLiteral("<none>")),
             expected);
}

void TestTranscriptMessage::stripSystemTags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing to strip") << QStringLiteral("  fix <b>it</b> ") << QStringLiteral("  fix <b>it</b> ");
    // The block goes, line feed included, but the spaces on both sides stay, leaving two in the
    // middle.
    QTest::newRow("reminder removed, not trimmed")
        << QStringLiteral(" a <system-reminder>x\ny</system-reminder> b ") << QStringLiteral(" a  b ");
    QTest::newRow("every block of a name")
        << QStringLiteral("<command-name>a</command-name>1<command-name>b</command-name>2") << QStringLiteral("12");
    // An opening tag without a close is left in place, while blocks of other names around it are
    // still removed.
    QTest::newRow("unclosed stays, other names still removed")
        << QStringLiteral("<system-reminder>open <command-args>x</command-args>tail")
        << QStringLiteral("<system-reminder>open tail");
    // The first opening tag reaches the only close, swallowing the second opening: b, c and the
    // tags go, and a and d remain.
    QTest::newRow("unclosed opening swallowed up to a later block's close")
        << QStringLiteral("a<command-message>b<command-message>c</command-message>d") << QStringLiteral("ad");
    // Blocks whose tag starts with ide_ are removed even when the opening and closing names
    // differ.
    QTest::newRow("ide block with differing names")
        << QStringLiteral("a<ide_foo>x</ide_bar>b") << QStringLiteral("ab");
    // Each opening ends at the nearest ide_ close, so "keep" between the two blocks survives.
    QTest::newRow("ide pattern is shortest match")
        << QStringLiteral("<ide_x>1</ide_x>keep<ide_y>2</ide_y>") << QStringLiteral("keep");
    QTest::newRow("case-sensitive") << QStringLiteral("<System-Reminder>x</System-Reminder>")
                                    << QStringLiteral("<System-Reminder>x</System-Reminder>");
    QTest::newRow("only tags") << QStringLiteral("<local-command-caveat>c</local-command-caveat>") << QString();
}

void TestTranscriptMessage::stripSystemTags()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::stripSystemTags(text), expected);
}

void TestTranscriptMessage::summarizeToolUse_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("input");   // empty for no input
    QTest::addColumn<QString>("expected");

    // Sixty characters are kept whole; sixty-one are cut to fifty-nine plus an ellipsis, sixty in
    // all.
    const QString sixty(60, QLatin1Char('x'));
    const QString sixtyOne(61, QLatin1Char('x'));
    // "é" as e + combining accent: two code units, one character.
    const QString accented = QString(59, QLatin1Char('y')) + QStringLiteral("e\u0301");

    // Without input, the summary is the tool's name.
    QTest::newRow("no input") << "Read" << QByteArray() << "Read";
    // With input, a tool that has no known summary gives an empty string.
    QTest::newRow("unknown tool with input") << "Frobnicate" << QByteArray(R"({"a":1})") << "";
    // Read keeps the last two parts of file_path, as shortenPath does.
    QTest::newRow("read") << "Read" << QByteArray(R"({"file_path":"/home/me/src/a.cpp"})") << "src/a.cpp";
    // Edit looks only at file_path; a path key alone gives nothing.
    QTest::newRow("edit without path") << "Edit" << QByteArray(R"({"path":"/x"})") << "";
    QTest::newRow("bash description") << "Bash" << QByteArray(R"({"command":"ls","description":"List"})") << "List";
    // An empty description falls back to the first line of the command, so "rm x" is dropped.
    QTest::newRow("bash empty description") << "Bash" << QByteArray(R"({"command":"ls\nrm x","description":""})") << "ls";
    QTest::newRow("bash first line of 60")
        << "Bash" << QByteArray(R"({"command":")" + sixty.toUtf8() + R"(\nmore"})") << sixty;
    QTest::newRow("bash first line of 61")
        << "Bash" << QByteArray(R"({"command":")" + sixtyOne.toUtf8() + R"("})") << QString(59, QLatin1Char('x')) + "…";
    // Fifty-nine y plus e and a combining accent are sixty-one code units but sixty characters, so
    // the text is kept whole.
    QTest::newRow("bash counts characters, not code units")
        << "Bash" << QByteArray(R"({"command":")" + accented.toUtf8() + R"("})") << accented;
    QTest::newRow("bash without command") << "Bash" << QByteArray(R"({"description":5})") << "";
    QTest::newRow("glob bare") << "Glob" << QByteArray(R"({"pattern":"**/*.h"})") << "**/*.h";
    // Grep puts its pattern in double quotes, while Glob shows it bare.
    QTest::newRow("grep quoted") << "Grep" << QByteArray(R"({"pattern":"TODO"})") << "\"TODO\"";
    QTest::newRow("grep without pattern") << "Grep" << QByteArray(R"({})") << "";
    QTest::newRow("task") << "Task" << QByteArray(R"({"description":"Explore"})") << "Explore";
    QTest::newRow("search query") << "WebSearch" << QByteArray(R"({"query":"qt","url":"u"})") << "qt";
    // A present query wins over url even when it is empty.
    QTest::newRow("empty query beats url") << "WebFetch" << QByteArray(R"({"query":"","url":"u"})") << "";
    QTest::newRow("fetch url cut")
        << "WebFetch" << QByteArray(R"({"url":")" + sixtyOne.toUtf8() + R"("})") << QString(59, QLatin1Char('x')) + "…";
    // Tool names match case-sensitively: "read" counts as an unknown tool.
    QTest::newRow("exact name only") << "read" << QByteArray(R"({"file_path":"/a/b/c"})") << "";
}

void TestTranscriptMessage::summarizeToolUse()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QCOMPARE(TranscriptMessage::summarizeToolUse(tool, input.isEmpty() ? std::nullopt : object(input.constData())),
             expected);
}

void TestTranscriptMessage::shortenPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The last two slash-separated parts are kept: "", home, me, src, a.cpp gives src/a.cpp.
    QTest::newRow("long") << "/home/me/src/a.cpp" << "src/a.cpp";
    // The last two parts here are the empty one before the slash and a.cpp, so the leading slash
    // stays.
    QTest::newRow("one component after slash") << "/a.cpp" << "/a.cpp";
    QTest::newRow("relative two") << "src/a.cpp" << "src/a.cpp";
    QTest::newRow("no slash") << "a.cpp" << "a.cpp";
    // A trailing slash makes the last part empty, so the two parts kept are b and that empty one:
    // "b/".
    QTest::newRow("trailing slash") << "/a/b/" << "b/";
    QTest::newRow("empty") << "" << "";
}

void TestTranscriptMessage::shortenPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(TranscriptMessage::shortenPath(path), expected);
}

void TestTranscriptMessage::lastPathComponent_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << "/home/me/my-app" << "my-app";
    // Trailing slashes are dropped before the last part is taken.
    QTest::newRow("trailing slashes") << "/home/me/app//" << "app";
    // The root has no part to take and stays "/".
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("relative") << "app" << "app";
}

void TestTranscriptMessage::lastPathComponent()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(::lastPathComponent(path), expected);
}

void TestTranscriptMessage::splitsLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");

    // A break at the very end leaves an empty last line.
    QTest::newRow("line feeds") << QByteArray("a\nb\n") << QStringList{"a", "b", ""};
    // A carriage return followed by a line feed counts as two breaks, with an empty line between
    // them.
    QTest::newRow("carriage returns") << QByteArray("a\r\nb\rc") << QStringList{"a", "", "b", "c"};
    QTest::newRow("vertical tab and form feed") << QByteArray("a\vb\fc") << QStringList{"a", "b", "c"};
    // May stand raw inside a JSON string: splitting there would cut a record in two.
    QTest::newRow("unicode separators stay") << QByteArray("a\u2028b\u2029c\u0085d")
                                             << QStringList{QStringLiteral("a\u2028b\u2029c\u0085d")};
    // An empty input is one empty line, not none.
    QTest::newRow("empty") << QByteArray() << QStringList{""};
    // Breaks past the first sixteen bytes split the same way, and the form feed followed by a line
    // feed leaves an empty line between them.
    QTest::newRow("breaks beyond the first sixteen bytes")
        << QByteArray("0123456789abcdefg\rhijklmnopqrstuvwxyz0123456789\f\n")
        << QStringList{"0123456789abcdefg", "hijklmnopqrstuvwxyz0123456789", "", ""};
    // Tab and 0x0E sit next to the breaks; "Ê" and "č" end in 0x8A and 0x8D, the breaks with the top bit set.
    QTest::newRow("bytes next to the breaks do not split")
        << QByteArray("\t\x0e\xc3\x8a\xc4\x8d \t\x0e\xc3\x8a\xc4\x8d \t\x0e\xc3\x8a\xc4\x8d")
        << QStringList{QStringLiteral("\t\x0eÊč \t\x0eÊč \t\x0eÊč")};
}

void TestTranscriptMessage::splitsLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    QStringList actual;
    // Each line is a view into text, which stays alive for the whole loop.
    for (const QByteArrayView line : splitTranscriptLines(text))
        actual.append(QString::fromUtf8(line));
    QCOMPARE(actual, lines);
}

void TestTranscriptMessage::utf8Cuts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("withoutLeading");
    QTest::addColumn<QByteArray>("withoutTrailing");
    QTest::addColumn<bool>("valid");

    const QByteArray euro = "\xe2\x82\xac";        // three bytes
    const QByteArray smile = "\xf0\x9f\x98\x80";   // four bytes
    QTest::newRow("ascii") << QByteArray("ab") << QByteArray("ab") << QByteArray("ab") << true;
    QTest::newRow("whole characters") << euro + smile << euro + smile << euro + smile << true;
    // The leading trim drops the three continuation bytes at the front, and the trailing trim
    // drops the lone lead byte at the end; the bytes as a whole are not valid.
    QTest::newRow("cut after first byte of four")
        << smile.mid(1) + "a" + smile.left(1) << QByteArray("a") + smile.left(1) << smile.mid(1) + "a" << false;
    QTest::newRow("cut inside three-byte") << euro.mid(2) + "a" + euro.left(2) << QByteArray("a") + euro.left(2)
                                           << euro.mid(2) + "a" << false;
    // The leading trim removes at most three continuation bytes, so one of the four stays; the
    // trailing trim leaves the bytes alone because they end in z.
    QTest::newRow("four continuation bytes: only three dropped")
        << QByteArray("\x80\x80\x80\x80z") << QByteArray("\x80z") << QByteArray("\x80\x80\x80\x80z") << false;
    // Neither trim touches a bad byte that is not part of a cut sequence at either end.
    QTest::newRow("invalid byte elsewhere stays") << QByteArray("a\xff") << QByteArray("a\xff") << QByteArray("a\xff")
                                                  << false;
    // Invalid bytes that are not cut sequences pass both trims unchanged and still fail
    // validation.
    QTest::newRow("overlong form") << QByteArray("\xc0\xaf") << QByteArray("\xc0\xaf") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\xed\xa0\x80") << QByteArray("\xed\xa0\x80")
                               << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << true;
}

void TestTranscriptMessage::utf8Cuts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, withoutLeading);
    QFETCH(QByteArray, withoutTrailing);
    QFETCH(bool, valid);
    QCOMPARE(withoutLeadingContinuationBytes(bytes).toByteArray(), withoutLeading);
    QCOMPARE(withoutIncompleteTrailingSequence(bytes).toByteArray(), withoutTrailing);
    // decodeUtf8Strictly is checked against Qt's isValidUtf8 on every row.
    QCOMPARE(decodeUtf8Strictly(bytes).has_value(), valid);
    QCOMPARE(QByteArrayView(bytes).isValidUtf8(), valid);
}

void TestTranscriptMessage::timestamps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc");   // empty for none

    // A fractional second and a zone are both required; the result is compared in UTC, to the
    // millisecond.
    QTest::newRow("milliseconds Z") << "2026-12-14T17:19:44.256Z" << "2026-12-14T17:19:44.256Z";
    // An offset is converted to UTC: 18:19 at +01:00 is 17:19, and .5 becomes .500.
    QTest::newRow("offset") << "2026-12-14T18:19:44.5+01:00" << "2026-12-14T17:19:44.500Z";
    // Digits past the milliseconds are dropped: .123456 gives .123.
    QTest::newRow("microseconds") << "2026-12-14T17:19:44.123456Z" << "2026-12-14T17:19:44.123Z";
    QTest::newRow("no fraction") << "2026-12-14T17:19:44Z" << "";
    QTest::newRow("no zone") << "2026-12-14T17:19:44.256" << "";
    // Nothing may follow the zone, not even a line feed.
    QTest::newRow("trailing line feed") << "2026-12-14T17:19:44.256Z\n" << "";
    // The date must exist: February has no 30th.
    QTest::newRow("impossible date") << "2026-02-30T17:19:44.256Z" << "";
    QTest::newRow("not a date") << "yesterday" << "";
}

void TestTranscriptMessage::timestamps()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const auto parsed = parseTranscriptTimestamp(text);
    QCOMPARE(parsed ? parsed->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")) : QString(), utc);
}

void TestTranscriptMessage::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("messages");

    // Whitespace around the record and blank lines are skipped, and the prompt is trimmed to
    // hello.
    QTest::newRow("user string, padded line and blank lines")
        << QByteArray("\n  \t{\"type\":\"user\",\"uuid\":\"u1\",\"message\":{\"content\":\"  hello  \"}} \t\n\n")
        << QStringList{"U|u1|hello|-|-"};
    // The carriage return and line feed leave an empty line between records, and that line is
    // skipped.
    QTest::newRow("crlf lines")
        << QByteArray("{\"type\":\"user\",\"uuid\":\"u1\",\"message\":{\"content\":\"a\"}}\r\n"
                      "{\"type\":\"user\",\"uuid\":\"u2\",\"message\":{\"content\":\"b\"}}\r\n")
        << QStringList{"U|u1|a|-|-", "U|u2|b|-|-"};
    QTest::newRow("user blocks joined")
        << QByteArray(R"({"type":"user","uuid":"u1","message":{"content":[{"type":"tool_result"},{"type":"text","text":"a"},{"type":"text","text":"b"}]}})")
        << QStringList{"U|u1|a\nb|-|-"};
    // A user record with no text makes no message.
    QTest::newRow("user tool result only gives nothing")
        << QByteArray(R"({"type":"user","uuid":"u1","message":{"content":[{"type":"tool_result","content":"ok"}]}})")
        << QStringList{};
    QTest::newRow("system reminder only gives nothing")
        << QByteArray(R"({"type":"user","uuid":"u1","message":{"content":"<system-reminder>x</system-reminder>\n"}})")
        << QStringList{};
    // A command-name tag turns the record into a tool-like entry named after the command, with
    // empty text and no summary, whatever other tags it holds.
    QTest::newRow("command whatever else")
        << QByteArray(R"({"type":"user","uuid":"u1","message":{"content":"<command-message>m</command-message><command-name>/model</command-name><local-command-stdout>o</local-command-stdout>"}})")
        << QStringList{"T|u1||/model|-"};
    // Command output makes the whole record vanish, even with words outside the tag.
    QTest::newRow("local command output dropped")
        << QByteArray(R"({"type":"user","uuid":"u1","message":{"content":"<local-command-stdout>o</local-command-stdout> words"}})")
        << QStringList{};
    // Adjacent text blocks merge into one message, and a tool use splits them. An id suffix is the
    // message's position in the file's whole list: u0 is 0, the merged text 1, the Glob use 2
    // (under its own id t1), and "three" 3.
    QTest::newRow("text, tool, text")
        << QByteArray(R"({"type":"user","uuid":"u0","message":{"content":"go"}})" "\n"
                      R"({"type":"assistant","uuid":"a1","message":{"content":[{"type":"text","text":"one"},{"type":"text","text":"two "},{"type":"tool_use","id":"t1","name":"Glob","input":{"pattern":"*.h"}},{"type":"text","text":"three"}]}})")
        << QStringList{"U|u0|go|-|-", "A|a1-text-1|one\ntwo|-|-", "T|t1||Glob|*.h", "A|a1-text-3|three|-|-"};
    // Text that trims to nothing and thinking blocks give no message.
    QTest::newRow("blank assistant text gives nothing")
        << QByteArray(R"({"type":"assistant","uuid":"a1","message":{"content":[{"type":"text","text":" \n "},{"type":"thinking","thinking":"x"}]}})")
        << QStringList{};
    // A tool use without an id takes the record's uuid, "-tool-" and its position; without a name
    // it is called Tool, and with no input its summary is that name.
    QTest::newRow("tool without id, name or input")
        << QByteArray(R"({"type":"assistant","uuid":"a1","message":{"content":[{"type":"tool_use"},{"type":"tool_use","name":"Odd","input":{"x":1}}]}})")
        << QStringList{"T|a1-tool-0||Tool|Tool", "T|a1-tool-1||Odd|"};
    // Assistant content that is a plain string is ignored; only arrays give messages.
    QTest::newRow("assistant string content gives nothing")
        << QByteArray(R"({"type":"assistant","uuid":"a1","message":{"content":"hi"}})") << QStringList{};
    // The untyped block gives no message, so y is message 0 and its id ends in -text-0.
    QTest::newRow("block without text type skipped")
        << QByteArray(R"({"type":"assistant","uuid":"a1","message":{"content":[{"text":"x"},{"type":"text","text":"y"}]}})")
        << QStringList{"A|a1-text-0|y|-|-"};
    // Result and progress records, an array, a cut-off line and a message that is a string are all
    // skipped; only u3 remains.
    QTest::newRow("other records, bad lines, no message")
        << QByteArray(R"({"type":"result","uuid":"r","message":{"content":"x"}})" "\n"
                      R"({"type":"progress","uuid":"p","message":{"content":"x"}})" "\n"
                      R"(["type","user"])" "\n" R"({"type":"user","uuid":"u1","mess)" "\n"
                      R"({"type":"user","uuid":"u2","message":"text"})" "\n"
                      R"({"type":"user","uuid":"u3","message":{"content":"kept"}})")
        << QStringList{"U|u3|kept|-|-"};
    // The line separator inside the string does not split the line, so the record still parses.
    QTest::newRow("line separator inside a prompt keeps the record")
        << QByteArray("{\"type\":\"user\",\"uuid\":\"u1\",\"message\":{\"content\":\"a\u2028b\"}}")
        << QStringList{QStringLiteral("U|u1|a\u2028b|-|-")};
}

void TestTranscriptMessage::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, messages);
    // A limit of 50 is above every row's message count.
    QCOMPARE(describeAll(TranscriptMessage::load(writeFile(file), 50)), messages);
}

void TestTranscriptMessage::limitKeepsTheLastWithTheirIds()
{
    QByteArray file;
    // Sixty assistant records, each with one text and one Bash use, make 120 messages.
    for (int i = 0; i < 60; ++i) {
        // Seconds come from the record number, zero-padded to two digits; i stays below 60, so the
        // modulo leaves it unchanged.
        file += QStringLiteral(R"({"type":"assistant","uuid":"a%1","timestamp":"2026-12-14T17:19:%2.000Z","message":{"content":[{"type":"text","text":"t%1"},{"type":"tool_use","name":"Bash","input":{"command":"c%1"}}]}})")
                    .arg(i)
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .toUtf8()
                + "\n";
    }
    const QString path = writeFile(file);
    const QList<TranscriptMessage> all = TranscriptMessage::load(path, 1000);
    QCOMPARE(all.size(), 120);
    const QList<TranscriptMessage> last = TranscriptMessage::load(path, 50);
    // The last 50 of 120 start at position 70 and equal that slice of the full list, ids included,
    // because ids count positions in the whole file.
    QCOMPARE(last, all.mid(70));
    QCOMPARE(last.last().toolSummary, QStringLiteral("c59"));
    // Position 70 is record 35's text, the first of its two messages.
    QCOMPARE(last.first().id, QStringLiteral("a35-text-70"));
    // It keeps record 35's time, second 35, in UTC.
    QCOMPARE(last.first().timestamp, QDateTime(QDate(2026, 12, 14), QTime(17, 19, 35), QTimeZone::utc()));
    // A limit of zero gives nothing.
    QVERIFY(TranscriptMessage::load(path, 0).isEmpty());

    // Without a uuid the ids are fresh at every load.
    const QString anonymous = writeFile(R"({"type":"user","message":{"content":"x"}})");
    QVERIFY(TranscriptMessage::load(anonymous, 5).value(0).id != TranscriptMessage::load(anonymous, 5).value(0).id);
}

void TestTranscriptMessage::unreadableOrInvalidFileGivesNothing()
{
    // A missing file gives nothing.
    QVERIFY(TranscriptMessage::load(m_dir.filePath(QStringLiteral("missing.jsonl")), 50).isEmpty());
    const QByteArray good = R"({"type":"user","uuid":"u1","message":{"content":"fine"}})" "\n";
    QCOMPARE(TranscriptMessage::load(writeFile(good), 50).size(), 1);
    // One invalid byte anywhere, even in a line nobody reads, empties the result.
    QVERIFY(TranscriptMessage::load(writeFile(good + "{\"type\":\"other\",\"x\":\"\xff\"}\n"), 50).isEmpty());
    // A stray byte ahead of a good record empties the result the same way.
    QVERIFY(TranscriptMessage::load(writeFile("\xc3" + good), 50).isEmpty());
    QVERIFY(TranscriptMessage::load(m_dir.path(), 50).isEmpty());   // a folder
}

void TestTranscriptMessage::realTranscripts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("messages");

    // Ids come from each record's uuid plus the message's position, and tool ids from the tool use
    // blocks; Write's path is shortened to hello/hello.py, and Bash shows its description.
    QTest::newRow("edit") << "transcript-edit.jsonl"
                          << QStringList{
                                 QStringLiteral("U|ddce1c33-81c1-42df-8d6a-0b5931b0ad9e|Create hello.py that prints a "
                                                "greeting — and run it|-|-"),
                                 "A|137f472a-4d01-489c-a4f0-9e8fca746747-text-1|I'll create the script first.|-|-",
                                 "T|toolu_mock_1_15254958||Write|hello/hello.py",
                                 "T|toolu_mock_0_19691090||Bash|Run the script",
                                 "A|1e90fef9-9218-4b12-b0d4-8443382de530-text-4|Done: **hello.py** prints a greeting. "
                                 "See `hello.py` and https://example.com/docs for details.|-|-"};
    QTest::newRow("deny") << "transcript-deny.jsonl"
                          << QStringList{"U|02ad3f31-9820-45d8-8c1b-dc0fb481574e|Clean the build folder|-|-",
                                         "T|toolu_mock_0_7725289||Bash|Remove the build folder",
                                         "A|cf589263-5ef3-4463-ae24-1e3973b872bd-text-2|Understood, I won't remove "
                                         "it.|-|-"};
}

void TestTranscriptMessage::realTranscripts()
{
    QFETCH(QString, name);
    QFETCH(QStringList, messages);
    const QString path = QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/") + name;
    // Checked first, so that a missing fixture fails here rather than showing up as an empty list.
    QVERIFY(QFileInfo::exists(path));
    const QList<TranscriptMessage> loaded = TranscriptMessage::load(path, 50);
    QCOMPARE(describeAll(loaded), messages);
    // Every message from a recorded transcript carries a timestamp.
    for (const TranscriptMessage& message : loaded)
        QVERIFY(message.timestamp.has_value());
}

// Same GUI-less main and moc include as the indexer test.
QTEST_GUILESS_MAIN(TestTranscriptMessage)
#include "tst_transcriptmessage.moc"
