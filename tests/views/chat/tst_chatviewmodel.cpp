/*
 * Tests ChatViewModel without QML through a Page fixture. A Page holds a temporary directory for
 * the transcript file, a TovSession pointing at it, a DictationService built on fake recogniser
 * and microphone, and callbacks that append each action the page takes to a list. Transcript lines
 * are written as compact JSON records, one per line. refresh() and appear() wait for
 * transcriptRefreshed, because a read finishes after the call returns, and only then compare what
 * shows. The tests cover how sent messages stay pending until the transcript holds them, the
 * 50-message window, rewritten and replaced files, header and card properties derived from the
 * session record, typed and dictated input, failed deliveries, stop confirmation, and a page kept
 * while its session is swapped.
 */
#include "core/requesttext.h"
#include "control/dictationservice.h"
#include "control/fakedictation.h"
#include "opendescriptors.h"
#include "sessions/tovsession.h"
#include "views/chat/chatviewmodel.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray line(const QJsonObject& record)
{
    // Compact JSON plus '\n' makes each record exactly one line, so half a record can be written
    // to stand for a line still being written.
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray userLine(const QString& uuid, const QString& text)
{
    // User content is a plain string, while assistantLine puts it in an array of text blocks. Both
    // shapes must come out as message text.
    return line({{"type", "user"}, {"uuid", uuid}, {"message", QJsonObject{{"role", "user"}, {"content", text}}}});
}

QByteArray assistantLine(const QString& uuid, const QString& text)
{
    const QJsonArray content{QJsonObject{{"type", "text"}, {"text", text}}};
    return line({{"type", "assistant"}, {"uuid", uuid}, {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}});
}

QStringList texts(const QList<TranscriptMessage>& messages)
{
    QStringList list;
    for (const TranscriptMessage& message : messages)
        list.append(message.text);
    return list;
}

HookEvent::Question question(const QString& text, std::optional<QList<HookEvent::QuestionOption>> options)
{
    // Only the question text and its options are set. The other two fields are nullopt.
    return HookEvent::Question{text, std::nullopt, std::move(options), std::nullopt};
}

// A chat page over a session of its own, with the platform's dictation stood in for, and every action it
// takes recorded in order.
struct Page {
    // Each page has its own directory, removed with the page, so tests never share a transcript.
    QTemporaryDir dir;
    FakeCapture capture;
    FakeRecognition recognition;
    // Members are destroyed in reverse order of declaration. The fakes outlive the dictation
    // service built on them, the dictation service outlives chat, which holds its address, and the
    // session outlives chat.
    DictationService dictation{std::make_unique<FakeRecogniser>(recognition), std::make_unique<FakeMicrophone>(capture)};
    std::unique_ptr<TovSession> session;
    ChatViewModel chat{&dictation};
    QStringList actions;
    TerminalBridge::Delivered delivered;   // what the last text sent became, for the test to say
    // What hasAlwaysAllowSuggestions answers. Tests change it and then call
    // permissionRequestsChanged or change the session state so the view model asks again.
    bool suggestions = false;

    explicit Page(TovSessionRecord record = {.id = QStringLiteral("a1b2c3d4-session")})
    {
        // The transcript path defaults to the page's file, which need not exist yet. A record that
        // sets its own path keeps it.
        if (!record.transcriptPath)
            record.transcriptPath = transcriptPath();
        session = std::make_unique<TovSession>(record);
        // Records "send:" plus the text and keeps the delivery callback. A test calls
        // page.delivered later to say whether the terminal took the text.
        chat.onSendText = [this](const QString& text, TerminalBridge::Delivered toldWhen) {
            actions.append("send:" + text);
            delivered = std::move(toldWhen);
        };
        chat.onAllow = [this] { actions.append("allow"); };
        chat.onDeny = [this] { actions.append("deny"); };
        chat.onAlwaysAllow = [this] { actions.append("alwaysAllow"); };
        chat.onInterrupt = [this] { actions.append("interrupt"); };
        chat.hasAlwaysAllowSuggestions = [this] { return suggestions; };
        chat.onAnswerQuestion = [this](int index) { actions.append("answer:" + QString::number(index)); };
        chat.onFocus = [this] { actions.append("focus"); };
        chat.onKill = [this] { actions.append("kill"); };
        chat.onClose = [this] { actions.append("close"); };
        // Every callback is in place before the session is attached.
        chat.setSession(session.get());
    }

    QString transcriptPath() const { return dir.filePath(QStringLiteral("transcript.jsonl")); }

    bool write(const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::Append)
    {
        QFile file(transcriptPath());
        // Fails if the file cannot be opened or fewer bytes are written than given. Append is the
        // default mode, and WriteOnly | Truncate rewrites the file in place.
        return file.open(mode) && file.write(bytes) == bytes.size();
    }

    // Refreshes now and waits until the read is applied.
    bool refresh()
    {
        // The spy exists before the call, so a signal emitted during the call is still counted.
        // wait gives false after 5 s without one.
        QSignalSpy refreshed(&chat, &ChatViewModel::transcriptRefreshed);
        chat.refreshTranscript();
        return refreshed.wait(5000);
    }

    bool appear()
    {
        QSignalSpy refreshed(&chat, &ChatViewModel::transcriptRefreshed);
        chat.appear();
        return refreshed.wait(5000);
    }

    // Texts of the shown messages in order, including pending ones.
    QStringList shown() const { return texts(chat.messages()->messages()); }
};

} // namespace

// The chat page's view model over a real session and real transcript files: the refresh and its pending
// messages, the cards, the input bar and dictation, and the actions that leave through the callbacks.
class TestChatViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refresh_data();
    void refresh();
    void windowOfFiftyMessages();
    void unchangedTranscriptChangesNothing();
    void emptyStateAndStatusLine_data();
    void emptyStateAndStatusLine();
    void transcriptGrowingWhileShown();
    void fileChangesWhileShown_data();
    void fileChangesWhileShown();
    void header_data();
    void header();
    void terminalTypes_data();
    void terminalTypes();
    void permissionCard_data();
    void permissionCard();
    void allowOnceUntilTheStateChanges();
    void suggestionsAskedAgain();
    void questionCard_data();
    void questionCard();
    void cardActionsLeaveThroughTheCallbacks();
    void typedText_data();
    void typedText();
    void textNotSent_data();
    void textNotSent();
    void dictationStart_data();
    void dictationStart();
    void dictationCancelledBeforeTheAnswer();
    void sendingDictatedText();
    void leavingStopsDictation_data();
    void leavingStopsDictation();
    void stopControl();
    void anotherSessionKeepsThePage();
    void appearStartsAfresh();
    void pageGoesWithoutWaitingForItsRead();
    void audioBarHeights();
};

void TestChatViewModel::refresh_data()
{
    // QByteArray("") is an empty but existing file, while a null QByteArray means no file is ever
    // written. refresh() tells the two apart with isNull.
    QTest::addColumn<QByteArray>("transcript");   // null: the session has no transcript
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("pending");

    const QByteArray start = userLine("u1", "first") + assistantLine("a1", "answer");
    // The transcript gains the sent text as a user line, so the pending copy is dropped and
    // nothing is left pending.
    QTest::newRow("transcript catches up") << start << QStringList{"second"}
                                           << userLine("u2", "second") + assistantLine("a2", "ok")
                                           << QStringList{"first", "answer", "second", "ok"} << 0;
    // "Second" never matches "second". The match is on exact text, so the pending message stays at
    // the end.
    QTest::newRow("pending until its exact text") << start << QStringList{"Second"} << userLine("u2", "second")
                                                  << QStringList{"first", "answer", "second", "Second"} << 1;
    // A newer transcript message shows before the pending one, which stays last until matched.
    QTest::newRow("pending behind newer messages") << start << QStringList{"wait"} << assistantLine("a2", "working")
                                                   << QStringList{"first", "answer", "working", "wait"} << 1;
    // Sent twice and written once: the single user line clears both pending copies, and "again"
    // shows once.
    QTest::newRow("sent twice, in the transcript once") << start << QStringList{"again", "again"} << userLine("u2", "again")
                                                        << QStringList{"first", "answer", "again"} << 0;
    // Only user messages clear a pending one. An assistant line with the same text leaves it
    // pending.
    QTest::newRow("an assistant text is no user message") << start << QStringList{"echo"} << assistantLine("a2", "echo")
                                                          << QStringList{"first", "answer", "echo", "echo"} << 1;
    QTest::newRow("empty transcript") << QByteArray("") << QStringList{"hi"} << QByteArray()
                                      << QStringList{"hi"} << 1;
    // An invalid UTF-8 byte makes the read fail. Only the pending message is expected to show
    // afterwards.
    QTest::newRow("transcript turns unreadable") << start << QStringList{"x"} << QByteArray("{\"bad\":\"\xff\"}\n")
                                                 << QStringList{"x"} << 1;
    QTest::newRow("no transcript path") << QByteArray() << QStringList{"hello"} << QByteArray()
                                        << QStringList{"hello"} << 1;
}

void TestChatViewModel::refresh()
{
    QFETCH(QByteArray, transcript);
    QFETCH(QStringList, sent);
    QFETCH(QByteArray, appended);
    QFETCH(QStringList, shown);
    QFETCH(int, pending);

    Page page;
    // Without a file, appear is not awaited, and the page must show its empty state.
    if (!transcript.isNull()) {
        QVERIFY(page.write(transcript));
        QVERIFY(page.appear());
    } else {
        page.chat.appear();
        QVERIFY(page.chat.showsEmptyState());
    }
    for (const QString& text : sent)
        page.chat.send(text);
    // Sent text shows at once, at the end, and is typed into the session.
    QCOMPARE(page.shown().mid(page.shown().size() - sent.size()), sent);
    QCOMPARE(page.actions.size(), sent.size());
    QCOMPARE(page.actions.first(), "send:" + sent.first());
    QVERIFY(!page.chat.showsEmptyState());

    // With no file, there is nothing to write and no signal is awaited, so the test simply waits
    // 50 ms.
    if (transcript.isNull()) {
        page.chat.refreshTranscript();
        QTest::qWait(50);
    } else {
        QVERIFY(page.write(appended));
        QVERIFY(page.refresh());
    }
    QCOMPARE(page.shown(), shown);
    QCOMPARE(page.chat.pendingMessages().size(), pending);
    // Later refreshes keep what shows.
    if (!transcript.isNull())
        QVERIFY(page.refresh());
    QCOMPARE(page.shown(), shown);
}

void TestChatViewModel::windowOfFiftyMessages()
{
    Page page;
    QByteArray lines;
    // Sixty user messages, m0 to m59. Only the last 50 show, so the first is m10.
    for (int i = 0; i < 60; ++i)
        lines += userLine(QStringLiteral("u%1").arg(i), QStringLiteral("m%1").arg(i));
    QVERIFY(page.write(lines));
    QVERIFY(page.appear());
    QCOMPARE(page.chat.messages()->count(), 50);
    QCOMPARE(page.shown().first(), "m10");

    // A new message replaces the oldest: the count stays, so the list does not move by itself.
    QSignalSpy count(page.chat.messages(), &ChatMessageListModel::countChanged);
    // One more line pushes m10 out and m11 becomes the first. The count stays at 50, so
    // countChanged does not fire.
    QVERIFY(page.write(assistantLine("a60", "m60")));
    QVERIFY(page.refresh());
    QCOMPARE(page.shown().first(), "m11");
    QCOMPARE(page.shown().last(), "m60");
    QCOMPARE(count.count(), 0);
    // A pending message is shown beyond the 50 from the transcript, so the count becomes 51 and
    // countChanged fires once.
    page.chat.send("one more");
    QCOMPARE(page.chat.messages()->count(), 51);
    QCOMPARE(count.count(), 1);
}

void TestChatViewModel::unchangedTranscriptChangesNothing()
{
    Page page;
    QVERIFY(page.write(userLine("u1", "first") + assistantLine("a1", "answer")));
    QVERIFY(page.appear());
    QSignalSpy inserted(page.chat.messages(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(page.chat.messages(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(page.chat.messages(), &QAbstractItemModel::dataChanged);
    // Two reads of an unchanged transcript must emit no insert, remove or change signals on the
    // list model.
    QVERIFY(page.refresh());
    QVERIFY(page.refresh());
    QCOMPARE(inserted.count() + removed.count() + changed.count(), 0);
}

void TestChatViewModel::emptyStateAndStatusLine_data()
{
    QTest::addColumn<bool>("hasTranscript");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("alive");
    QTest::addColumn<bool>("emptyState");
    QTest::addColumn<QString>("statusLine");   // empty: none

    // Without a transcript file the empty state shows. With a file, even an empty one, it never
    // does.
    QTest::newRow("no transcript") << false << int(SessionState::ready) << true << true << "";
    QTest::newRow("empty transcript while working") << true << int(SessionState::working) << true << false << "Thinking…";
    QTest::newRow("launching") << true << int(SessionState::launching) << true << false << "Starting…";
    QTest::newRow("launching, no transcript yet") << false << int(SessionState::launching) << true << true << "Starting…";
    // A session that is no longer alive shows no status line, even while its state is still
    // working.
    QTest::newRow("working but ended") << true << int(SessionState::working) << false << false << "";
    QTest::newRow("needs permission") << true << int(SessionState::needsPermission) << true << false << "";
    QTest::newRow("ready") << true << int(SessionState::ready) << true << false << "";
}

void TestChatViewModel::emptyStateAndStatusLine()
{
    QFETCH(bool, hasTranscript);
    QFETCH(int, state);
    QFETCH(bool, alive);
    QFETCH(bool, emptyState);
    QFETCH(QString, statusLine);

    Page page({.id = "s", .state = SessionState(state), .isAlive = alive});
    if (hasTranscript) {
        // Writing zero bytes creates the file, which is what makes hasTranscript true.
        QVERIFY(page.write(""));
        QVERIFY(page.appear());
    } else {
        page.chat.appear();
    }
    QCOMPARE(page.chat.showsEmptyState(), emptyState);
    QCOMPARE(page.chat.messages()->count(), 0);
    QCOMPARE(page.chat.showsStatusLine(), !statusLine.isEmpty());
    QCOMPARE(page.chat.statusLineText(), statusLine);
}

void TestChatViewModel::transcriptGrowingWhileShown()
{
    // The transcript appears after the page does; the page then reads it every tick.
    Page page({.id = "s", .state = SessionState::working});
    // The file does not exist yet when the page appears. A later refresh must still read it once
    // it does.
    page.chat.appear();
    QVERIFY(page.chat.showsEmptyState());
    QVERIFY(page.write(userLine("u1", "first")));
    QVERIFY(page.refresh());
    QVERIFY(!page.chat.showsEmptyState());
    QCOMPARE(page.shown(), QStringList{"first"});
}

void TestChatViewModel::fileChangesWhileShown_data()
{
    QTest::addColumn<QString>("how");          // "append", "truncate" (rewrite in place) or "replace" (rename over)
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QByteArray>("rest");      // appended on the next tick
    QTest::addColumn<QStringList>("shownAfterRest");

    const QByteArray next = userLine("u3", "next");
    const QStringList start{"first", "answer"};
    QTest::newRow("appended") << "append" << next << QStringList{"first", "answer", "next"} << QByteArray()
                              << QStringList{"first", "answer", "next"};
    // Half a line is not shown. Once its rest is appended, the whole record appears on the next
    // read.
    QTest::newRow("line still being written") << "append" << next.left(next.size() / 2) << start
                                              << next.mid(next.size() / 2) << QStringList{"first", "answer", "next"};
    // Truncating and rewriting makes the file shorter than what was read. The page reads it again
    // from the start, showing only the new content, and then follows later appends.
    QTest::newRow("truncated and rewritten") << "truncate" << userLine("v1", "fresh") << QStringList{"fresh"}
                                             << assistantLine("v2", "again") << QStringList{"fresh", "again"};
    // Longer than before and starting with the same bytes: only the file's identity tells it is another.
    QTest::newRow("replaced by another file") << "replace"
                                              << userLine("u1", "first") + assistantLine("b1", "other answer") + next
                                              << QStringList{"first", "other answer", "next"} << QByteArray()
                                              << QStringList{"first", "other answer", "next"};
}

void TestChatViewModel::fileChangesWhileShown()
{
    QFETCH(QString, how);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, shown);
    QFETCH(QByteArray, rest);
    QFETCH(QStringList, shownAfterRest);

    Page page;
    QVERIFY(page.write(userLine("u1", "first") + assistantLine("a1", "answer")));
    QVERIFY(page.appear());
    if (how == QLatin1String("replace")) {
        // A new file is written, and then the transcript is removed and the new file renamed onto
        // its path. The path now names another file whose first record has the same bytes as
        // before.
        const QString other = page.dir.filePath(QStringLiteral("replacement.jsonl"));
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        QVERIFY(QFile::remove(page.transcriptPath()) && QFile::rename(other, page.transcriptPath()));
    } else {
        QVERIFY(page.write(bytes, how == QLatin1String("append") ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
    }
    QVERIFY(page.refresh());
    QCOMPARE(page.shown(), shown);
    // With nothing left to append, a second read must leave the list as it was.
    if (!rest.isEmpty())
        QVERIFY(page.write(rest));
    QVERIFY(page.refresh());
    QCOMPARE(page.shown(), shownAfterRest);
}

void TestChatViewModel::header_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QVariant>("projectName");
    QTest::addColumn<QVariant>("contextPercent");
    QTest::addColumn<bool>("alive");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("showsContext");
    QTest::addColumn<int>("used");
    QTest::addColumn<QString>("color");
    QTest::addColumn<bool>("showsStop");

    // contextPercent is the free share and used = 100 − free. These rows give green for 0, 37 and
    // 49 used, yellow for 50, 60 and 79, and red for 80 and 100.
    QTest::newRow("project and 63% free") << "8f14e45f-ceea" << QVariant("hello") << QVariant(63) << true
                                          << "hello" << true << 37 << "green" << true;
    // With no project name, the title is the first 8 characters of the id. An id of 3 characters
    // is used whole.
    QTest::newRow("no project: first 8 of the id") << "8f14e45f-ceea" << QVariant() << QVariant(51) << true
                                                   << "8f14e45f" << true << 49 << "green" << true;
    QTest::newRow("short id") << "abc" << QVariant() << QVariant(50) << true << "abc" << true << 50 << "yellow" << true;
    QTest::newRow("21 free") << "abc" << QVariant("p") << QVariant(21) << true << "p" << true << 79 << "yellow" << true;
    QTest::newRow("20 free") << "abc" << QVariant("p") << QVariant(20) << true << "p" << true << 80 << "red" << true;
    QTest::newRow("all free") << "abc" << QVariant("p") << QVariant(100) << true << "p" << true << 0 << "green" << true;
    QTest::newRow("none free") << "abc" << QVariant("p") << QVariant(0) << true << "p" << true << 100 << "red" << true;
    QTest::newRow("no figure") << "abc" << QVariant("p") << QVariant() << true << "p" << false << 0 << "red" << true;
    // An ended session shows neither the context figure nor the stop control. The figure itself is
    // still computed.
    QTest::newRow("ended") << "abc" << QVariant("p") << QVariant(40) << false << "p" << false << 60 << "yellow" << false;
}

void TestChatViewModel::header()
{
    QFETCH(QString, id);
    QFETCH(QVariant, projectName);
    QFETCH(QVariant, contextPercent);
    QFETCH(bool, alive);
    QFETCH(QString, title);
    QFETCH(bool, showsContext);
    QFETCH(int, used);
    QFETCH(QString, color);
    QFETCH(bool, showsStop);

    // Optional fields are set only when the row gives a value, so an absent value stays unset in
    // the record.
    TovSessionRecord record{.id = id, .isAlive = alive};
    if (projectName.isValid())
        record.projectName = projectName.toString();
    if (contextPercent.isValid())
        record.contextPercent = contextPercent.toInt();
    Page page(record);
    QCOMPARE(page.chat.title(), title);
    QCOMPARE(page.chat.showsContext(), showsContext);
    QCOMPARE(page.chat.contextUsed(), used);
    QCOMPARE(page.chat.contextColor(), color);
    // The label follows contextUsed in every row, including those where the figure is not shown.
    QCOMPARE(page.chat.contextLabel(), QStringLiteral("~%1% used").arg(used));
    QCOMPARE(page.chat.showsStopControl(), showsStop);

    // The header follows the session.
    QSignalSpy changed(&page.chat, &ChatViewModel::sessionFieldsChanged);
    // Renaming the project on the session changes the title at once and emits
    // sessionFieldsChanged.
    page.session->setProjectName(QStringLiteral("renamed"));
    QCOMPARE(page.chat.title(), QStringLiteral("renamed"));
    QVERIFY(changed.count() > 0);
}

void TestChatViewModel::terminalTypes_data()
{
    QTest::addColumn<QVariant>("terminalType");
    QTest::addColumn<bool>("inputBar");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("icon");

    const QString terminal = "rectangle.inset.filled.and.cursorarrow";
    // The input bar shows for kitty in any letter case, iTerm2 and tmux.
    QTest::newRow("kitty") << QVariant("kitty") << true << "Open in Terminal" << terminal;
    QTest::newRow("KITTY") << QVariant("KITTY") << true << "Open in Terminal" << terminal;
    QTest::newRow("iTerm2") << QVariant("iTerm2") << true << "Open in Terminal" << terminal;
    QTest::newRow("tmux") << QVariant("tmux") << true << "Open in Terminal" << terminal;
    // Only "vscode" in lower case gives the VS Code title and icon. "VSCode" falls back to the
    // terminal ones.
    QTest::newRow("vscode") << QVariant("vscode") << false << "Open in VS Code" << "square.grid.2x2";
    QTest::newRow("VSCode") << QVariant("VSCode") << false << "Open in Terminal" << terminal;
    QTest::newRow("cursor") << QVariant("cursor") << false << "Open in Cursor" << "square.grid.2x2";
    QTest::newRow("apple terminal") << QVariant("terminal") << false << "Open in Terminal" << terminal;
    QTest::newRow("none") << QVariant() << false << "Open in Terminal" << terminal;
}

void TestChatViewModel::terminalTypes()
{
    QFETCH(QVariant, terminalType);
    QFETCH(bool, inputBar);
    QFETCH(QString, title);
    QFETCH(QString, icon);

    // isAlive is false here, so the input bar comes from the terminal type alone.
    TovSessionRecord record{.id = "s", .isAlive = false};
    if (terminalType.isValid())
        record.terminalType = terminalType.toString();
    Page page(record);
    QCOMPARE(page.chat.showsInputBar(), inputBar);
    QCOMPARE(page.chat.terminalTitle(), title);
    QCOMPARE(page.chat.terminalIcon(), icon);
}

void TestChatViewModel::permissionCard_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("alive");
    QTest::addColumn<QVariant>("toolName");
    QTest::addColumn<QVariant>("toolText");   // absent: none arrived
    QTest::addColumn<bool>("textWhole");
    QTest::addColumn<bool>("suggestions");
    QTest::addColumn<bool>("card");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");   // empty: no detail line
    QTest::addColumn<bool>("allow");
    QTest::addColumn<bool>("alwaysAllow");

    const int needs = int(SessionState::needsPermission);
    // Suggestions offered and the text complete give both Allow and Always Allow.
    QTest::newRow("Bash with its command") << needs << true << QVariant("Bash") << QVariant("rm -rf build") << true
                                           << true << true << "Bash" << "rm -rf build" << true << true;
    QTest::newRow("no suggestions") << needs << true << QVariant("Write") << QVariant("hello.py") << true << false
                                    << true << "Write" << "hello.py" << true << false;
    // With no tool name, the title is generic, there is no detail and no Allow.
    QTest::newRow("no tool name") << needs << true << QVariant() << QVariant() << false << false
                                  << true << "Permission needed" << "" << false << false;
    QTest::newRow("empty detail") << needs << true << QVariant("Edit") << QVariant("") << true << false
                                  << true << "Edit" << "" << true << false;
    // U+202E is shown as a visible mark, ⟨U+202E⟩, in place of the character itself.
    QTest::newRow("hidden characters, drawn") << needs << true << QVariant("Bash")
                                              << QVariant(QStringLiteral("echo \u202e && ls")) << true << true << true
                                              << "Bash" << "echo ⟨U+202E⟩ && ls" << true << true;
    // Text that did not arrive whole removes Allow and Always Allow, even with suggestions, and
    // permissionTextMissing turns true.
    QTest::newRow("cut to fit on its way: no Allow") << needs << true << QVariant("Bash") << QVariant("ls AAAA") << false
                                                     << true << true << "Bash" << "ls AAAA" << false << false;
    // A session that is not alive, or not needing permission, shows no card. The title still names
    // the tool.
    QTest::newRow("ended") << needs << false << QVariant("Bash") << QVariant() << false << true << false << "Bash" << ""
                           << false << false;
    QTest::newRow("working") << int(SessionState::working) << true << QVariant("Bash") << QVariant() << false << false
                             << false << "Bash" << "" << false << false;
}

void TestChatViewModel::permissionCard()
{
    QFETCH(int, state);
    QFETCH(bool, alive);
    QFETCH(QVariant, toolName);
    QFETCH(QVariant, toolText);
    QFETCH(bool, textWhole);
    QFETCH(bool, suggestions);
    QFETCH(bool, card);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(bool, allow);
    QFETCH(bool, alwaysAllow);

    TovSessionRecord record{.id = "s", .state = SessionState(state), .isAlive = alive};
    if (toolName.isValid())
        record.toolName = toolName.toString();
    if (toolText.isValid()) {
        record.toolText = toolText.toString();
        record.toolTextWhole = textWhole;
        // The request text is the same string as the tool text.
        record.requestText = record.toolText;
    }
    Page page(record);
    page.suggestions = suggestions;
    // The new suggestions answer is taken only once permission requests are said to have changed.
    page.chat.permissionRequestsChanged();
    QCOMPARE(page.chat.showsPermissionCard(), card);
    QVERIFY(!page.chat.showsQuestionCard());
    QCOMPARE(page.chat.permissionTitle(), title);
    QCOMPARE(page.chat.showsPermissionDetail(), !detail.isEmpty());
    QCOMPARE(page.chat.permissionDetail(), detail);
    // What a screen reader hears of the card is drawn as the card draws it: marks, never the hiding characters.
    QVERIFY(!RequestText::hasHidden(page.chat.permissionAccessibleName()));
    if (card && !detail.isEmpty())
        QVERIFY(page.chat.permissionAccessibleName().endsWith(detail));
    QCOMPARE(page.chat.showsAllow(), allow);
    // permissionTextMissing mirrors !textWhole in every row, even where no card is shown.
    QCOMPARE(page.chat.permissionTextMissing(), !textWhole);
    QCOMPARE(page.chat.showsAlwaysAllow(), alwaysAllow);
    QCOMPARE(page.chat.allowLabel(), QStringLiteral("Allow"));
}

void TestChatViewModel::allowOnceUntilTheStateChanges()
{
    Page page({.id = "s", .state = SessionState::needsPermission, .toolName = QStringLiteral("Bash"),
               .toolText = QStringLiteral("npm test"), .toolTextWhole = true, .requestText = QStringLiteral("npm test")});
    page.suggestions = true;
    page.chat.permissionRequestsChanged();

    page.chat.allow();
    // The second press while pressed sends nothing, so one "allow" is recorded.
    page.chat.allow();
    QCOMPARE(page.actions, QStringList{"allow"});
    QVERIFY(page.chat.allowPressed());
    // Once pressed, the label reads Done and Always Allow is withdrawn.
    QCOMPARE(page.chat.allowLabel(), QStringLiteral("Done"));
    QVERIFY(!page.chat.showsAlwaysAllow());
    // Not delivered: the card offers Allow again and says why.
    const QString why = QStringLiteral("Allow not sent: Claude Code's prompt for it is not on screen.");
    // A not-sent answer from the session clears the pressed state, so Allow can be sent again.
    page.session->setAnswerNotSentText(why);
    QVERIFY(!page.chat.allowPressed());
    QCOMPARE(page.chat.answerNotSentText(), why);
    page.chat.allow();
    QCOMPARE(page.actions, (QStringList{"allow", "allow"}));
    QVERIFY(page.chat.allowPressed());
    // After Allow was pressed, Always Allow records nothing.
    page.chat.alwaysAllow();
    // The Deny menu still answers.
    page.chat.deny();
    // Deny records "deny" and denyAndStop records only "interrupt".
    page.chat.denyAndStop();
    QCOMPARE(page.actions, (QStringList{"allow", "allow", "deny", "interrupt"}));

    // The session leaves needing permission and needs it again: the card is fresh.
    page.session->setState(SessionState::working);
    page.session->setState(SessionState::needsPermission);
    QVERIFY(!page.chat.allowPressed());
    QCOMPARE(page.chat.answerNotSentText(), QString());
    QCOMPARE(page.chat.allowLabel(), QStringLiteral("Allow"));
    QVERIFY(page.chat.showsAlwaysAllow());
    // Once Always Allow has answered, Allow sends nothing more, so only "alwaysAllow" follows the
    // earlier four actions.
    page.chat.alwaysAllow();
    page.chat.allow();
    QCOMPARE(page.actions.mid(4), QStringList{"alwaysAllow"});
}

void TestChatViewModel::suggestionsAskedAgain()
{
    Page page({.id = "s", .state = SessionState::working, .toolName = QStringLiteral("Bash"),
               .toolText = QStringLiteral("npm test"), .toolTextWhole = true, .requestText = QStringLiteral("npm test")});
    QVERIFY(!page.chat.alwaysAllowOffered());
    page.suggestions = true;
    // Entering needsPermission asks hasAlwaysAllowSuggestions again, so the new true is seen.
    page.session->setState(SessionState::needsPermission);
    QVERIFY(page.chat.alwaysAllowOffered());
    page.suggestions = false;
    QSignalSpy changed(&page.chat, &ChatViewModel::alwaysAllowChanged);
    page.chat.permissionRequestsChanged();
    QVERIFY(!page.chat.alwaysAllowOffered());
    // Asking again with a changed answer emits alwaysAllowChanged exactly once.
    QCOMPARE(changed.count(), 1);
}

void TestChatViewModel::questionCard_data()
{
    using Options = QList<HookEvent::QuestionOption>;
    QTest::addColumn<QVariant>("questions");   // a QList<HookEvent::Question>, or absent
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("generic");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("helps");

    // With no questions or an empty list, the card shows generic text and no options.
    QTest::newRow("no questions") << QVariant() << "Claude is asking a question" << true << QStringList() << QStringList();
    QTest::newRow("empty list") << QVariant::fromValue(QList<HookEvent::Question>{}) << "Claude is asking a question"
                                << true << QStringList() << QStringList();
    // A question with no options, or an empty option list, shows its own text and no options.
    QTest::newRow("no options") << QVariant::fromValue(QList<HookEvent::Question>{question("Which one?", std::nullopt)})
                                << "Which one?" << false << QStringList() << QStringList();
    QTest::newRow("empty options") << QVariant::fromValue(QList<HookEvent::Question>{question("Which one?", Options{})})
                                   << "Which one?" << false << QStringList() << QStringList();
    // Only the first of two questions shows. Repeated labels are kept as they are, and an option
    // without a description uses its label as its help text.
    QTest::newRow("first question of two, a label twice, one without description")
        << QVariant::fromValue(QList<HookEvent::Question>{
               question("Which framework?", Options{{"Qt", QString("Widgets and Quick")}, {"GTK", std::nullopt},
                                                    {"Qt", QString("again")}}),
               question("Second?", Options{{"No", std::nullopt}})})
        << "Which framework?" << false << QStringList{"Qt", "GTK", "Qt"}
        << QStringList{"Widgets and Quick", "GTK", "again"};
}

void TestChatViewModel::questionCard()
{
    QFETCH(QVariant, questions);
    QFETCH(QString, text);
    QFETCH(bool, generic);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, helps);

    // The hasQuestion state alone is enough for the question card, and it never shows the
    // permission card as well.
    TovSessionRecord record{.id = "s", .state = SessionState::hasQuestion};
    if (questions.isValid())
        record.questions = questions.value<QList<HookEvent::Question>>();
    Page page(record);
    QVERIFY(page.chat.showsQuestionCard());
    QVERIFY(!page.chat.showsPermissionCard());
    QCOMPARE(page.chat.questionText(), text);
    QCOMPARE(page.chat.questionIsGeneric(), generic);
    QStringList shownLabels;
    QStringList shownHelps;
    // Each option is a variant map with "label" and "help" keys.
    for (const QVariant& option : page.chat.questionOptions()) {
        shownLabels.append(option.toMap().value("label").toString());
        shownHelps.append(option.toMap().value("help").toString());
    }
    QCOMPARE(shownLabels, labels);
    QCOMPARE(shownHelps, helps);
}

void TestChatViewModel::cardActionsLeaveThroughTheCallbacks()
{
    Page page({.id = "s", .state = SessionState::hasQuestion});
    // The option index passes through unchanged to onAnswerQuestion.
    page.chat.answerQuestion(2);
    page.chat.focusTerminal();
    QCOMPARE(page.actions, (QStringList{"answer:2", "focus"}));
}

void TestChatViewModel::typedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("canSend");
    QTest::addColumn<QString>("sent");   // null: nothing sent
    QTest::addColumn<QString>("left");   // what the field holds afterwards

    QTest::newRow("a word") << "fix it" << true << "fix it" << "";
    // Text is trimmed before it is sent, and the field is emptied after a send.
    QTest::newRow("blanks around") << "   word  \n" << true << "word" << "";
    QTest::newRow("empty") << "" << false << QString() << "";
    // Blank text cannot be sent and stays in the field as it was.
    QTest::newRow("blank") << " \t\n " << false << QString() << " \t\n ";
}

void TestChatViewModel::typedText()
{
    QFETCH(QString, typed);
    QFETCH(bool, canSend);
    QFETCH(QString, sent);
    QFETCH(QString, left);

    Page page;
    page.chat.appear();
    page.chat.setTypedText(typed);
    QCOMPARE(page.chat.canSend(), canSend);
    // With nothing sendable, sendCurrentInput records no action, adds no message and leaves the
    // field as it was.
    page.chat.sendCurrentInput();
    QCOMPARE(page.actions, sent.isNull() ? QStringList() : QStringList{"send:" + sent});
    QCOMPARE(page.shown(), sent.isNull() ? QStringList() : QStringList{sent});
    QCOMPARE(page.chat.typedText(), left);
}

void TestChatViewModel::textNotSent_data()
{
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("typedMeanwhile");  // before the answer came
    QTest::addColumn<bool>("newPage");            // the page was left and shown again before it came
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("line");

    // The line shown is "Not sent: " followed by the reason the delivery callback gives.
    const QString why = QStringLiteral("Not sent: this session's kitty does not listen for remote control.");
    QTest::newRow("typed") << true << "" << false << "" << QStringList{"run the tests"} << "";
    QTest::newRow("not typed: back in the field") << false << "" << false << "run the tests" << QStringList{} << why;
    QTest::newRow("not typed, more typed meanwhile")
        << false << "and fix them" << false << "run the tests and fix them" << QStringList{} << why;
    // An answer arriving after the page has appeared again changes nothing: no text comes back and
    // no line shows.
    QTest::newRow("not typed, told on a page shown since") << false << "" << true << "" << QStringList{} << "";
}

// A message the session's terminal did not take leaves the transcript again, comes back into the field with
// nothing typed since lost, and the bar says why until a message goes.
void TestChatViewModel::textNotSent()
{
    QFETCH(bool, sent);
    QFETCH(QString, typedMeanwhile);
    QFETCH(bool, newPage);
    QFETCH(QString, field);
    QFETCH(QStringList, shown);
    QFETCH(QString, line);

    Page page;
    page.chat.appear();
    page.chat.setTypedText(QStringLiteral("  run the tests\n"));
    // The text is trimmed, the field is emptied and the message shows at once, before the delivery
    // answer.
    page.chat.sendTypedText();
    QCOMPARE(page.chat.typedText(), QString());
    QCOMPARE(page.shown(), QStringList{"run the tests"});
    if (!typedMeanwhile.isEmpty())
        page.chat.setTypedText(typedMeanwhile);
    if (newPage)
        page.chat.appear();
    // Answers the send through the callback kept by onSendText. On failure, the message leaves the
    // list and the sent text returns ahead of anything typed meanwhile, joined by a space.
    page.delivered({sent, sent ? QString() : QStringLiteral("this session's kitty does not listen for remote control")});

    QCOMPARE(page.chat.typedText(), field);
    QCOMPARE(page.shown(), shown);
    // No transcript file exists, so every shown message is a pending one.
    QCOMPARE(page.chat.pendingMessages().size(), shown.size());
    QCOMPARE(page.chat.notSentText(), line);
    if (!line.isEmpty()) {
        // A later send that is delivered clears the not-sent line.
        page.chat.sendTypedText();
        page.delivered({true, {}});
        QCOMPARE(page.chat.notSentText(), QString());
    }
}

void TestChatViewModel::dictationStart_data()
{
    QTest::addColumn<bool>("speechAuthorised");
    QTest::addColumn<bool>("microphoneGranted");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("microphoneAsked");

    QTest::newRow("granted") << true << true << true << true << "" << 1;
    // With speech refused, the microphone is never asked (0 requests). The other rows ask once.
    QTest::newRow("speech refused") << false << true << true << false << "Speech recognition not authorized" << 0;
    QTest::newRow("microphone refused") << true << false << true << false << "Microphone access not authorized" << 1;
    QTest::newRow("recogniser unavailable") << true << true << false << false << "Speech recognition unavailable" << 1;
}

void TestChatViewModel::dictationStart()
{
    QFETCH(bool, speechAuthorised);
    QFETCH(bool, microphoneGranted);
    QFETCH(bool, available);
    QFETCH(bool, listening);
    QFETCH(QString, error);
    QFETCH(int, microphoneAsked);

    Page page;
    page.recognition.authorised = speechAuthorised;
    page.recognition.available = available;
    page.capture.accessGranted = microphoneGranted;
    page.chat.appear();
    page.chat.setTypedText("draft");

    page.chat.startDictation();
    // The bar shows the dictation layout before any answer.
    QVERIFY(page.chat.isDictating());
    QVERIFY(!page.dictation.isListening());
    QTRY_COMPARE(page.dictation.isListening(), listening);
    // Waits a little longer and checks again, so a late change in listening is also caught.
    QTest::qWait(20);
    QCOMPARE(page.dictation.isListening(), listening);
    QCOMPARE(page.dictation.errorText(), error);
    QCOMPARE(page.capture.accessRequests, microphoneAsked);
    // Refused or not, the bar stays in dictation, with nothing to send, until cancel.
    QVERIFY(page.chat.isDictating());
    QVERIFY(!page.chat.canSend());
    // Cancelling keeps the draft typed before dictation and sends nothing.
    page.chat.stopDictation();
    QVERIFY(!page.chat.isDictating());
    QVERIFY(!page.dictation.isListening());
    QCOMPARE(page.chat.typedText(), QStringLiteral("draft"));
    QVERIFY(page.actions.isEmpty());
}

void TestChatViewModel::dictationCancelledBeforeTheAnswer()
{
    // The answer arrives after cancel: the microphone stays off.
    Page page;
    page.chat.appear();
    page.chat.startDictation();
    page.chat.stopDictation();
    QTest::qWait(50);
    // Stopped before the service answered: 50 ms later, no microphone input has been created.
    QCOMPARE(page.capture.inputsCreated, 0);
    QVERIFY(!page.dictation.isListening());
}

void TestChatViewModel::sendingDictatedText()
{
    Page page;
    page.chat.appear();
    page.chat.setTypedText("typed before");
    page.chat.startDictation();
    QTRY_VERIFY(page.dictation.isListening());
    QVERIFY(!page.chat.canSend());

    // handlers.back() is the latest recognition callback. Calling it delivers a transcript, first
    // one of blanks only, which cannot be sent.
    page.recognition.handlers.back()(SpeechRecognitionResult{" \n ", false}, std::nullopt);
    QTRY_COMPARE(page.chat.dictationTranscript(), QStringLiteral(" \n "));
    QVERIFY(!page.chat.canSend());
    page.recognition.handlers.back()(SpeechRecognitionResult{"  run the tests \n", false}, std::nullopt);
    QTRY_VERIFY(page.chat.canSend());

    // The dictated text goes out trimmed and ends dictation. What was typed before stays in the
    // field, and the message shows.
    page.chat.sendCurrentInput();
    QCOMPARE(page.actions, QStringList{"send:run the tests"});
    QVERIFY(!page.chat.isDictating());
    QVERIFY(!page.dictation.isListening());
    QCOMPARE(page.chat.typedText(), QStringLiteral("typed before"));
    QCOMPARE(page.shown(), QStringList{"run the tests"});
}

void TestChatViewModel::leavingStopsDictation_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("actions");

    // Back records only "close", and Stop records "kill" and then "close". Going away, hiding the
    // window or losing the session records nothing, and every way stops dictation.
    QTest::newRow("Back") << "back" << QStringList{"close"};
    QTest::newRow("Stop") << "stop" << QStringList{"kill", "close"};
    QTest::newRow("page goes away") << "disappear" << QStringList();
    QTest::newRow("window hides") << "hide" << QStringList();
    QTest::newRow("chat closed by the host") << "noSession" << QStringList();
}

void TestChatViewModel::leavingStopsDictation()
{
    QFETCH(QString, how);
    QFETCH(QStringList, actions);

    Page page;
    page.chat.appear();
    page.chat.startDictation();
    QTRY_VERIFY(page.dictation.isListening());
    // The host closes the page on Back and Stop, as the popover does.
    page.chat.onClose = [&] {
        page.actions.append("close");
        page.chat.disappear();
    };
    if (how == "back")
        page.chat.goBack();
    else if (how == "stop") {
        page.chat.askToStop();
        page.chat.confirmStop();
    }
    else if (how == "disappear")
        page.chat.disappear();
    else if (how == "hide")
        page.chat.setWindowShown(false);
    else
        page.chat.setSession(nullptr);
    QVERIFY(!page.dictation.isListening());
    QVERIFY(!page.chat.isDictating());
    QCOMPARE(page.actions, actions);
}

void TestChatViewModel::stopControl()
{
    Page page;
    page.chat.appear();
    // Stop needs two steps: askToStop opens the confirmation and cancelStop closes it without an
    // action.
    QVERIFY(!page.chat.showKillConfirm());
    page.chat.askToStop();
    QVERIFY(page.chat.showKillConfirm());
    page.chat.cancelStop();
    QVERIFY(!page.chat.showKillConfirm());
    QVERIFY(page.actions.isEmpty());
    // A press that reaches Stop once the confirmation closed stops nothing.
    page.chat.confirmStop();
    QVERIFY(page.actions.isEmpty());
    page.chat.askToStop();
    page.chat.confirmStop();
    // Confirmed, the page kills and then closes, in that order.
    QCOMPARE(page.actions, (QStringList{"kill", "close"}));
}

void TestChatViewModel::anotherSessionKeepsThePage()
{
    Page page({.id = "pending-6F9619FF-8B86-D011-B42D-00CF4FC964FF", .state = SessionState::launching});
    QVERIFY(page.write(userLine("u1", "old")));
    QVERIFY(page.appear());
    page.chat.send("sent to the placeholder");
    page.chat.setTypedText("half typed");
    page.chat.askToStop();
    // Typed text, an open stop confirmation and the scroll anchor are captured, to be checked
    // after the swap.
    const QString anchor = page.chat.scrollAnchor();

    QTemporaryDir dir;
    const QString path = dir.filePath("launched.jsonl");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The launched transcript holds the text sent to the placeholder as a user line, so the next
    // read can match and drop the pending copy.
    file.write(userLine("u7", "launched") + userLine("u8", "sent to the placeholder"));
    file.close();
    TovSession launched({.id = "launched", .state = SessionState::working, .transcriptPath = path});
    page.chat.setSession(&launched);
    QCOMPARE(page.chat.session(), &launched);
    QCOMPARE(page.chat.typedText(), QStringLiteral("half typed"));
    QVERIFY(page.chat.showKillConfirm());
    QCOMPARE(page.chat.scrollAnchor(), anchor);
    // Until the next read, the page keeps showing the placeholder's messages together with its
    // pending one.
    QCOMPARE(page.shown(), (QStringList{"old", "sent to the placeholder"}));

    QVERIFY(page.refresh());
    // After the read, the launched transcript replaces "old" and the pending message is matched,
    // leaving nothing pending.
    QCOMPARE(page.shown(), (QStringList{"launched", "sent to the placeholder"}));
    QVERIFY(page.chat.pendingMessages().isEmpty());
    // The session info rows now come from the launched session.
    QCOMPARE(page.chat.sessionInfo()->rows().at(0).value, QStringLiteral("launched"));
}

void TestChatViewModel::appearStartsAfresh()
{
    Page page;
    QVERIFY(page.write(userLine("u1", "first")));
    QVERIFY(page.appear());
    page.chat.send("pending");
    page.chat.setTypedText("typed");
    page.chat.askToStop();
    page.chat.toggleSessionInfo();
    const QString anchor = page.chat.scrollAnchor();
    // Leaving the page and showing it again resets everything the previous showing held.
    page.chat.disappear();

    QVERIFY(page.appear());
    QCOMPARE(page.shown(), QStringList{"first"});
    QVERIFY(page.chat.pendingMessages().isEmpty());
    QCOMPARE(page.chat.typedText(), QString());
    QVERIFY(!page.chat.showKillConfirm());
    QVERIFY(!page.chat.showSessionInfo());
    // A new showing gets a new scroll anchor, while a session swap keeps the old one.
    QVERIFY(page.chat.scrollAnchor() != anchor);
}

// A page that goes while its read is inside a huge transcript neither waits for the read nor leaves it
// running: the read ends at its next chunk.
void TestChatViewModel::pageGoesWithoutWaitingForItsRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(userLine("u1", "first"));
    file.close();
    // 4 TiB without a line feed after the first record, costing no disk: hours of reading.
    QVERIFY(QFile::resize(path, Q_INT64_C(4) << 40));
    TovSession session(TovSessionRecord{.id = QStringLiteral("huge-transcript"), .transcriptPath = path});
    // A page with no dictation service, owned here so the test can destroy it mid-read.
    auto chat = std::make_unique<ChatViewModel>(nullptr);
    chat->setSession(&session);
    chat->appear();
    // Waits until the file is being read past offset 0, that is, inside the huge file.
    QTRY_VERIFY(readingAt(0, QFileInfo(path).canonicalFilePath()) > 0);
    // Destroying the view model must return without finishing the read. readingAt must then reach
    // −1 for the file.
    chat.reset();
    QTRY_COMPARE(readingAt(0, QFileInfo(path).canonicalFilePath()), qint64(-1));
}

void TestChatViewModel::audioBarHeights()
{
    // The expected heights fit max(3, 18 × level): 0.1 gives 1.8, raised to the floor of 3, 0.5
    // gives 9 and 1.0 gives 18.
    QCOMPARE(ChatViewModel::audioBarHeight(0.0f), 3.0);
    QCOMPARE(ChatViewModel::audioBarHeight(0.1f), 3.0);
    QCOMPARE(ChatViewModel::audioBarHeight(0.5f), 9.0);
    QCOMPARE(ChatViewModel::audioBarHeight(1.0f), 18.0);
}

QTEST_GUILESS_MAIN(TestChatViewModel)
#include "tst_chatviewmodel.moc"
