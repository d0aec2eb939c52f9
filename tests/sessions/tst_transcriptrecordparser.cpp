/*
 * Checks that the transcript record parser reads a JSON line exactly as QJsonDocument does, by
 * rendering both readings into one textual form and comparing the strings. The describe helpers
 * turn a parsed record, or a QJsonDocument object of the same line, into that form, and absent or
 * mistyped fields become "-". The tests feed a fixed table of edge cases, lines from the fixture
 * transcripts, seeded random bends of those lines, and every prefix of them. Further tests cover
 * reading a line in place with bytes after it, and deep nesting.
 */
#include "sessions/transcriptrecordparser.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

// The record parser reads a line as QJsonDocument does. Each record is written out in one form from both
// readings and compared: from the parser's record, and from QJsonDocument's object of the same line.

namespace {

// Stands for a line refused as a whole, as opposed to a record whose fields are all "-".
const QString none = QStringLiteral("<none>");

// Absent text gives a bare "-", so a missing field and a string holding "-" (written "\"-\"") stay
// distinct.
QString quoted(const std::optional<RecordText>& text)
{
    return text ? QLatin1Char('"') + text->toString() + QLatin1Char('"') : QStringLiteral("-");
}

// Only a JSON string counts as text; numbers, null, objects and arrays all give "-", as the
// parser's optional text is empty for them.
QString quoted(const QJsonValue& value)
{
    return value.isString() ? QLatin1Char('"') + value.toString() + QLatin1Char('"') : QStringLiteral("-");
}

// An empty count gives "-", matching the JSON side's "-" for values that are no exact integer.
QString number(const TokenCount& count)
{
    return count ? QString::number(*count) : QStringLiteral("-");
}

// A number with an exact 64-bit integer value, as the readers take token counts.
QString number(const QJsonValue& value)
{
    // toInteger returns its default when the value is no exact qint64, so two different defaults
    // expose that case: 1.5 gives 0 and 1, which differ, so "-"; 1.5e3 gives 1500 both times;
    // 9223372036854775808 lies beyond qint64 and gives "-".
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        return QStringLiteral("-");
    return QString::number(value.toInteger());
}

// The written form of a record, filled from either reading: texts quoted, "-" for what is absent.
QString recordForm(const QStringList& texts, const QString& message)
{
    // texts must hold five entries in this order. The multi-argument arg fills all six
    // placeholders in one pass, so a "%2" inside a field value is not substituted again.
    return QStringLiteral("type=%1 uuid=%2 timestamp=%3 cwd=%4 gitBranch=%5 message=%6")
        .arg(texts[0], texts[1], texts[2], texts[3], texts[4], message);
}

QString messageForm(const QString& content, const QString& stopReason, const QString& usage)
{
    return QStringLiteral("{content=%1 stop=%2 usage=%3}").arg(content, stopReason, usage);
}

QString blockForm(const QStringList& texts, const QString& input)
{
    // texts holds type, text, name and id in that order; input is an already formed input or "-".
    return QStringLiteral("{type=%1 text=%2 name=%3 id=%4 input=%5}").arg(texts[0], texts[1], texts[2], texts[3], input);
}

QString inputForm(const QStringList& texts)
{
    QString form = QStringLiteral("{");
    // texts must hold ToolInput::keyCount entries in ToolInput::names order. Every key is written,
    // and each is followed by a space, so the form ends " }" as the table's "url=- }" shows.
    for (int key = 0; key < ToolInput::keyCount; ++key)
        form += QString::fromLatin1(ToolInput::names[key]) + u'=' + texts[key] + u' ';
    return form + u'}';
}

QString usageForm(const QStringList& counts)
{
    // Three counts in the order input, cache creation, cache read, e.g. "{9223372036854775807 1500
    // -}".
    return u'{' + counts.join(u' ') + u'}';
}

QString describe(const TranscriptRecord* record)
{
    // A null record means the parser refused the line.
    if (!record)
        return none;
    const QStringList texts{quoted(record->type), quoted(record->uuid), quoted(record->timestamp), quoted(record->cwd),
                            quoted(record->gitBranch)};
    // Mirrors the JSON side, where a "message" that is no object also gives message=-.
    if (!record->hasMessage)
        return recordForm(texts, QStringLiteral("-"));
    const RecordMessage& message = record->message;
    QString content = QStringLiteral("-");
    // Text content is checked before blocks, in the same order as the JSON side's isString before
    // isListOfObjects; content that is neither stays "-".
    if (message.contentText) {
        content = quoted(message.contentText);
    } else if (message.contentIsBlocks) {
        content = QStringLiteral("[");
        for (const ContentBlock& block : message.blocks) {
            QString input = QStringLiteral("-");
            if (block.input) {
                QStringList inputTexts;
                // The parser's input texts are taken in ToolInput::names order, which is the order
                // the JSON side looks keys up in.
                for (const std::optional<RecordText>& text : block.input->texts)
                    inputTexts.append(quoted(text));
                input = inputForm(inputTexts);
            }
            content += blockForm({quoted(block.type), quoted(block.text), quoted(block.name), quoted(block.id)}, input);
        }
        content += u']';
    }
    // A usage object with no usable counts still prints "{- - -}", while no usage object prints
    // "-".
    const std::optional<TokenUsage>& usage = message.usage;
    return recordForm(texts, messageForm(content, quoted(message.stopReason),
                                         usage ? usageForm({number(usage->inputTokens), number(usage->cacheCreationInputTokens),
                                                            number(usage->cacheReadInputTokens)})
                                               : QStringLiteral("-")));
}

bool isListOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    // An empty array passes, so "content":[] gives "[]" on this side and must do so on the
    // parser's side too.
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& element) { return element.isObject(); });
}

// The same form from QJsonDocument's reading of the line.
QString describeAsQJsonDocumentReadsIt(QByteArrayView line)
{
    QJsonParseError error;
    // fromJson refuses trailing bytes other than white space, so garbage after the object, a
    // second object or a form feed yield none.
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    // A list or a bare string is valid JSON but no record, so it also gives none.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return none;
    const QJsonObject record = document.object();
    const QStringList texts{quoted(record.value("type")), quoted(record.value("uuid")), quoted(record.value("timestamp")),
                            quoted(record.value("cwd")), quoted(record.value("gitBranch"))};
    if (!record.value("message").isObject())
        return recordForm(texts, QStringLiteral("-"));
    const QJsonObject message = record.value("message").toObject();
    const QJsonValue contentValue = message.value("content");
    QString content = QStringLiteral("-");
    if (contentValue.isString()) {
        content = quoted(contentValue);
    } else if (isListOfObjects(contentValue)) {
        content = QStringLiteral("[");
        for (const QJsonValue& value : contentValue.toArray()) {
            const QJsonObject block = value.toObject();
            QString input = QStringLiteral("-");
            // Keys of input that are not in ToolInput::names, such as "x" in the "blocks" row, are
            // never looked at.
            if (block.value("input").isObject()) {
                QStringList inputTexts;
                for (const std::string_view name : ToolInput::names)
                    inputTexts.append(quoted(block.value("input").toObject().value(QString::fromLatin1(name))));
                input = inputForm(inputTexts);
            }
            content += blockForm({quoted(block.value("type")), quoted(block.value("text")), quoted(block.value("name")),
                                  quoted(block.value("id"))},
                                 input);
        }
        content += u']';
    }
    const QJsonValue usageValue = message.value("usage");
    // toObject of a non-object is empty; it is only read when usageValue is an object.
    const QJsonObject usage = usageValue.toObject();
    return recordForm(texts, messageForm(content, quoted(message.value("stop_reason")),
                                         usageValue.isObject() ? usageForm({number(usage.value("input_tokens")),
                                                                            number(usage.value("cache_creation_input_tokens")),
                                                                            number(usage.value("cache_read_input_tokens"))})
                                                               : QStringLiteral("-")));
}

QList<QByteArray> fixtureLines()
{
    QList<QByteArray> lines;
    // Both fixtures are read, and qFatal stops the whole run if one cannot be opened.
    for (const char* name : {"transcript-edit.jsonl", "transcript-deny.jsonl"}) {
        QFile file(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/") + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing fixture %s", name);
        // Splitting on '\n' leaves an empty piece after the final newline, which is dropped.
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                lines.append(line);
        }
    }
    return lines;
}

// Places just after a "{" or "," outside strings: where a member or element may be slipped in.
QList<qsizetype> memberStarts(const QByteArray& line)
{
    QList<qsizetype> starts;
    bool inString = false;
    // Tracks whether the scan is inside a string, so braces and commas within string values are
    // not taken as places to insert.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            // Skipping the byte after a backslash keeps an escaped quote from ending the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == ',') {
            // The position after the '{' or ','; the inserted members end with ',' so that they
            // join before what follows, e.g. {"type":"user","type":"assistant",...}.
            starts.append(i + 1);
        }
    }
    return starts;
}

// Lines of the real transcripts bent in the ways a JSON reader may tell apart: members given twice,
// numbers and strings in forms only one reader takes, stray bytes, cuts and garbage around the record.
QList<QByteArray> oddLines(const QList<QByteArray>& lines, int count)
{
    static const QList<QByteArray> members = {
        R"("type":"user",)", R"("type":"assistant",)", R"("type":5,)", R"("uuid":"u\ud800",)", R"("x":"\udc00",)",
        R"("message":5,)", R"("message":{"content":"again"},)", R"("content":"dup",)", R"("content":[{"type":"text","text":"t"},3],)",
        R"("stop_reason":"end_turn",)", R"("usage":{"input_tokens":1.},)", R"("input_tokens":99999999999999999999,)",
        R"("input_tokens":1e3,)", R"("input_tokens":-0,)", R"("input_tokens":12.5,)", R"("input_tokens":9223372036854775808,)",
        R"("n":1e-400,)", R"("n":.5,)", R"("n":01,)", R"("n":-,)", R"("n":1e400,)", "\"x\":\"\x01\",", R"("x":"\q",)",
        R"("x":"\u12",)", R"("x":tru,)", R"("x":nul,)", R"("x":[1,2},)", R"("x":{"a" 1},)", R"("\u0074ype":"result",)",
        R"("input":{"command":"a","command":"b"},)", R"("text":"\ud83d\ude00",)", R"("name":"\ud83d",)", "\"x\":\"\xef\xbb\xbf\",",
    };
    static const QByteArray strayBytes = QByteArray("\"\\{}[],: \t0e-.u\x01\r\f", 20);
    static const QList<QByteArray> ends = {" ", " x", "}", "\f", "\r", ",", "\t\t", "{}"};
    // A fixed seed gives the same corpus every run, so a failing line can be reproduced.
    QRandomGenerator random(23);
    QList<QByteArray> odd;
    while (odd.size() < count) {
        QByteArray line = lines[random.bounded(lines.size())];
        // Each line gets one to three bends, applied in order on top of one another.
        const int bends = 1 + random.bounded(3);
        for (int bend = 0; bend < bends; ++bend) {
            // Six choices with cases 0 and 1 both inserting a member, so insertion is twice as
            // likely as any other bend.
            switch (random.bounded(6)) {
            case 0:
            case 1: {
                const QList<qsizetype> starts = memberStarts(line);
                if (!starts.isEmpty())
                    line.insert(starts[random.bounded(starts.size())], members[random.bounded(members.size())]);
                break;
            }
            case 2:
                // Overwrites one byte with a quote, backslash, bracket, separator, white space,
                // number part, escape letter or control byte.
                line[random.bounded(line.size())] = strayBytes[random.bounded(strayBytes.size())];
                break;
            case 3:
                // Cuts one to three bytes; a cut reaching past the end just shortens the line.
                line.remove(random.bounded(line.size()), 1 + random.bounded(3));
                break;
            case 4:
                line += ends[random.bounded(ends.size())];
                break;
            case 5:
                // Prepends either a byte order mark or a space.
                line.prepend(random.bounded(2) ? QByteArray("\xef\xbb\xbf") : QByteArray(" "));
                break;
            }
            // Keeps the line non-empty, since the byte-picking bends call bounded(line.size()) and
            // need a positive size.
            if (line.isEmpty())
                line = "{}";
        }
        if (QByteArrayView(line).isValidUtf8())   // the readers check the encoding before a line gets here
            odd.append(line);
    }
    return odd;
}

} // namespace

// Holds the table test, the corpus test, the in-place reading test and the nesting test, all
// sharing one parser.
class TestTranscriptRecordParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsLinesAsQJsonDocument_data();
    void readsLinesAsQJsonDocument();
    void realAndBentLinesReadAlike();
    void linesReadInPlaceOrCopied();
    void deepNesting();

private:
    // Shared by all tests and rows; each record it returns is described at once, before the next
    // parse.
    TranscriptRecordParser m_parser;
};

void TestTranscriptRecordParser::readsLinesAsQJsonDocument_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    // Starts with a space so it can follow a type field. Rows with a message chop its trailing "-"
    // and append a message form after "message=".
    const QString noMessage = QStringLiteral(" uuid=- timestamp=- cwd=- gitBranch=- message=-");
    QTest::newRow("key given twice: the last counts")
        << QByteArray(R"({"type":"user","cwd":"/a","type":"assistant"})")
        << QStringLiteral(R"(type="assistant" uuid=- timestamp=- cwd="/a" gitBranch=- message=-)");
    QTest::newRow("last of two is no string") << QByteArray(R"({"type":"user","type":5})") << "type=-" + noMessage;
    QTest::newRow("message given twice, the last no object")
        << QByteArray(R"({"type":"user","message":{"content":"a"},"message":[1]})") << QStringLiteral(R"(type="user")") + noMessage;
    QTest::newRow("escaped key") << QByteArray(R"({"\u0074ype":"result"})") << QStringLiteral(R"(type="result")") + noMessage;
    QTest::newRow("lone surrogate in a string read")
        << QByteArray(R"({"type":"a\ud800b"})") << QStringLiteral("type=\"a") + QChar(0xd800) + QStringLiteral("b\"") + noMessage;
    QTest::newRow("lone surrogate in a string not read")
        << QByteArray(R"({"type":"user","x":"\udc00"})") << QStringLiteral(R"(type="user")") + noMessage;
    QTest::newRow("surrogate pair") << QByteArray(R"({"type":"\ud83d\ude00"})") << QStringLiteral("type=\"😀\"") + noMessage;
    QTest::newRow("unknown escape read as the letter") << QByteArray(R"({"type":"\q"})") << QStringLiteral(R"(type="q")") + noMessage;
    QTest::newRow("raw control character") << QByteArray("{\"type\":\"a\x01\"}") << QStringLiteral("type=\"a\x01\"") + noMessage;
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"type\":\"user\"}") << QStringLiteral(R"(type="user")") + noMessage;
    // "1." and ".5" are accepted by QJsonDocument, as this row asserts, so the parser must accept
    // the line as well.
    QTest::newRow("number forms only QJsonDocument takes") << QByteArray(R"({"a":1.,"b":.5,"type":"user"})")
                                                           << QStringLiteral(R"(type="user")") + noMessage;
    QTest::newRow("number QJsonDocument refuses") << QByteArray(R"({"type":"user","a":1e-400})") << none;
    // The huge number is under a key neither reader looks at, so the line is still read.
    QTest::newRow("huge number not read") << QByteArray(R"({"type":"user","a":123456789012345678901234567890})")
                                          << QStringLiteral(R"(type="user")") + noMessage;
    QTest::newRow("token counts")
        << QByteArray(R"({"message":{"usage":{"input_tokens":9223372036854775807,"cache_creation_input_tokens":1.5e3,"cache_read_input_tokens":99999999999999999999}}})")
        << "type=-" + noMessage.chopped(1) + QStringLiteral("{content=- stop=- usage={9223372036854775807 1500 -}}");
    QTest::newRow("token counts that are no integers")
        << QByteArray(R"({"message":{"usage":{"input_tokens":1.5,"cache_creation_input_tokens":"7","cache_read_input_tokens":9223372036854775808}}})")
        << "type=-" + noMessage.chopped(1) + QStringLiteral("{content=- stop=- usage={- - -}}");
    QTest::newRow("content with a non-object") << QByteArray(R"({"message":{"content":[{"type":"text","text":"a"},"b"]}})")
                                               << "type=-" + noMessage.chopped(1) + QStringLiteral("{content=- stop=- usage=-}");
    // Duplicate "command" keys keep the last, the unknown "x" is dropped, and every ToolInput name
    // is listed with "-" where absent.
    QTest::newRow("blocks")
        << QByteArray(R"({"message":{"content":[{"type":"tool_use","id":"t","name":"Bash","input":{"command":"ls","command":"pwd","x":1}}],"stop_reason":"tool_use"}})")
        << "type=-" + noMessage.chopped(1)
               + QStringLiteral(R"({content=[{type="tool_use" text=- name="Bash" id="t" input={file_path=- command="pwd" description=- pattern=- query=- url=- }}] stop="tool_use" usage=-})");
    // Space, tab, CR and LF after the object are allowed, but a form feed (the "form feed after"
    // row) is not.
    QTest::newRow("trailing white space") << QByteArray("{\"type\":\"user\"} \t\r\n") << QStringLiteral(R"(type="user")") + noMessage;
    QTest::newRow("trailing garbage") << QByteArray(R"({"type":"user"} x)") << none;
    QTest::newRow("two objects") << QByteArray(R"({"type":"user"}{})") << none;
    QTest::newRow("form feed after") << QByteArray("{\"type\":\"user\"}\f") << none;
    QTest::newRow("cut short") << QByteArray(R"({"type":"user","message":{"content":"a"})") << none;
    QTest::newRow("cut in a string") << QByteArray(R"({"type":"user","message":{"content":"a)") << none;
    QTest::newRow("broken value not read") << QByteArray(R"({"type":"user","x":tru})") << none;
    QTest::newRow("missing colon inside a value not read") << QByteArray(R"({"type":"user","x":{"a" 1}})") << none;
    QTest::newRow("colon after a value not read")
        << QByteArray(R"({"type":"user","x":{"a":"b":"c","n":1:2}})") << none;
    QTest::newRow("brackets crossed") << QByteArray(R"({"type":"user","x":[1}]})") << none;
    QTest::newRow("a list") << QByteArray(R"([{"type":"user"}])") << none;
    QTest::newRow("a string") << QByteArray(R"("type")") << none;
    // An empty line is refused by both readers.
    QTest::newRow("empty") << QByteArray() << none;
}

void TestTranscriptRecordParser::readsLinesAsQJsonDocument()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QCOMPARE(describeAsQJsonDocumentReadsIt(line), expected);   // the table holds what QJsonDocument reads
    // The same expected string must come from the parser, so any mismatch fails either here or on
    // the line above.
    QCOMPARE(describe(m_parser.parse(line)), expected);
}

void TestTranscriptRecordParser::realAndBentLinesReadAlike()
{
    const QList<QByteArray> lines = fixtureLines();
    // Twenty thousand bent lines, all valid UTF-8 by construction.
    const QList<QByteArray> bent = oddLines(lines, 20000);
    QList<QByteArray> cuts;   // every cut of every real line, as a half-written last line
    for (const QByteArray& line : lines) {
        // Lengths run from 0 up to one short of the full line, so the empty line is included and
        // the whole line, already in lines, is not.
        for (qsizetype length = 0; length < line.size(); ++length)
            cuts.append(line.left(length));
    }
    int bentRead = 0;
    // One loop over all three corpora; the pointer identifies the bent corpus for the count below.
    for (const QList<QByteArray>* cases : std::initializer_list<const QList<QByteArray>*>{&lines, &bent, &cuts}) {
        for (const QByteArray& line : *cases) {
            const QString expected = describeAsQJsonDocumentReadsIt(line);
            const QString actual = describe(m_parser.parse(line));
            QVERIFY2(actual == expected, qPrintable(QStringLiteral("line: %1\nparser: %2\nQJsonDocument: %3")
                                                        .arg(QString::fromUtf8(line), actual, expected)));
            // Only bent lines that QJsonDocument accepted count toward the check that follows.
            if (cases == &bent && expected != none)
                ++bentRead;
        }
    }
    // A corpus QJsonDocument refused almost whole would leave the readings untested.
    QVERIFY2(bentRead > bent.size() / 4, qPrintable(QString::number(bentRead)));
}

void TestTranscriptRecordParser::linesReadInPlaceOrCopied()
{
    // A line read where it lies may be followed by anything, the next line included.
    const QByteArray lines = R"({"type":"user","message":{"content":"one"}})" "\n" R"({"type":"assistant"}})" "\n}";
    // Position of the first newline, which is also the first line's length.
    const qsizetype feed = lines.indexOf('\n');
    // kPadding '}' bytes after the buffer: any read past a line's end would see closing braces,
    // which would change the reading if counted.
    QByteArray padded = lines + QByteArray(TranscriptRecordParser::kPadding, '}');
    // Without a readable size the parser gets just the first line, as a reference.
    const QString first = describe(m_parser.parse(QByteArrayView(padded.constData(), feed)));
    // With the whole padded buffer readable, the first line must read the same, with the second
    // line and padding after it ignored.
    QCOMPARE(describe(m_parser.parse(QByteArrayView(padded.constData(), feed), padded.size())), first);
    QVERIFY(first.contains(QStringLiteral(R"(content="one")")));
    // The second line alone: from just past the first newline up to the second, i.e.
    // {"type":"assistant"}} with its extra brace.
    const QByteArrayView second(padded.constData() + feed + 1, lines.indexOf('\n', feed + 1) - feed - 1);
    QCOMPARE(describe(m_parser.parse(second, padded.size() - feed - 1)), none);   // one brace too many
    // Without the extra brace the object is whole; the readable size still spans the third line
    // and the padding, which must not affect the reading.
    QCOMPARE(describe(m_parser.parse(second.chopped(1), padded.size() - feed - 1)),
             QStringLiteral(R"(type="assistant" uuid=- timestamp=- cwd=- gitBranch=- message=-)"));
}

void TestTranscriptRecordParser::deepNesting()
{
    // Around the walk's own limit and around QJsonDocument's.
    for (const int depth : {1, 62, 63, 64, 65, 1021, 1022, 1023, 1024, 1025}) {
        // depth nested arrays inside the record's object, e.g. depth 2 gives
        // {"type":"user","x":[[]]}, so the total nesting is depth + 1.
        const QByteArray line = R"({"type":"user","x":)" + QByteArray(depth, '[') + QByteArray(depth, ']') + '}';
        // At every depth both readers must agree, whether that means reading the record or
        // refusing it as none.
        QCOMPARE(describe(m_parser.parse(line)), describeAsQJsonDocumentReadsIt(line));
    }
}

// Runs the test slots with a non-GUI application object.
QTEST_GUILESS_MAIN(TestTranscriptRecordParser)
#include "tst_transcriptrecordparser.moc"
