/*
 * Drives the chat page's QML pieces offscreen through QmlTest and checks what a user would see.
 * Most tests load a ListView of ChatMessageDelegate over a ChatMessageListModel, filled either
 * from recorded transcripts or from hand-built messages, into a window of fixed size. The others
 * load the session info popover over a SessionInfoViewModel, the typing indicator or FlowLayout.
 * Items are found by objectName and judged by scene geometry, visibility and their text as copied.
 * Model changes such as expansion, a new message list or session setters are followed by settle()
 * before the next check, so layout has caught up.
 */
#include "platform/urlopener.h"
#include "sessions/tovsession.h"
#include "views/chat/chatmessagelistmodel.h"
#include "views/chat/sessioninfoviewmodel.h"
#include "views/qmltest.h"
#include "views/chat/recordingurlhandler.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// Directory of recorded transcripts. The trailing slash lets a file name be appended directly, as
// in fixtures + "transcript-edit.jsonl".
const QString fixtures = QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/");

// A list view of the model's messages, drawn as the chat page draws them.
const QByteArray chatList = R"(
import QtQuick
import Tov

ListView {
    id: list
    required property ChatMessageListModel messages
    model: messages
    spacing: 6
    delegate: ChatMessageDelegate { width: ListView.view.width; messages: list.messages }
}
)";

// Builds a user-role message with only its id and text set. The id is what the list model keys
// expansion on (isExpanded("long")), and a test may change the role afterwards to reuse it for an
// assistant message.
TranscriptMessage userMessage(const QString& id, const QString& text)
{
    TranscriptMessage message;
    message.id = id;
    message.role = TranscriptMessage::Role::user;
    message.text = text;
    return message;
}


// The visible text of a text item, as it would be copied.
QString shownText(QQuickItem* item)
{
    // getText over the whole length returns the item's plain text, not its markup.
    QString text;
    QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                              Q_ARG(int, item->property("length").toInt()));
    // Rich text breaks lines with U+2028 and U+2029. Turning both into '\n' lets the expected
    // strings be written with ordinary newlines.
    return text.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
}

// A hidden item is kept as "(hidden)" rather than dropped, so a list comparison still lines up
// item for item and shows which one was hidden.
QStringList shownTexts(const QList<QQuickItem*>& items)
{
    QStringList out;
    for (QQuickItem* item : items)
        out.append(item->isVisible() ? shownText(item) : QStringLiteral("(hidden)"));
    return out;
}

} // namespace

class TestChatQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawsRealTranscript();
    void clickedLinkOpensThroughTheModel_data();
    void clickedLinkOpensThroughTheModel();
    void longMessageExpandsAndStaysExpanded();
    void collapsedCodeBlockStaysOneBlock();
    void textOfTheTranscriptStaysText();
    void infoPopoverFollowsItsSession();
    void typingIndicatorMoves();
    void flowLayoutWithoutChildrenOrWidth();
};

// Both fixtures are loaded with a cap of 50 messages each and shown one after the other in a
// 380-wide list.
void TestChatQml::drawsRealTranscript()
{
    ChatMessageListModel messages;
    messages.setMessages(TranscriptMessage::load(fixtures + "transcript-edit.jsonl", 50)
                         + TranscriptMessage::load(fixtures + "transcript-deny.jsonl", 50));
    QmlTest qml;
    QVERIFY(qml.loadQml(chatList, {{"messages", QVariant::fromValue(&messages)}}, QSize(380, 700)));

    const QList<QQuickItem*> bubbles = qml.items("chatBubble");
    // Five bubbles in all: three text messages from the edit transcript and two from the deny
    // transcript, matching the prose list checked below. Tool uses are rows, not bubbles.
    QCOMPARE(bubbles.size(), 5);
    const QList<QQuickItem*> backgrounds = qml.items("bubbleBackground");
    // The user's prompt hugs the trailing edge on the accent colour; the agent's text the leading edge.
    QQuickItem* prompt = backgrounds.at(0);
    // The prompt's trailing edge meets the window edge at x 380 and its leading edge stays at
    // least 24 in. The reply mirrors this: it starts at 0 and ends at or before 356.
    QCOMPARE(prompt->mapToScene(QPointF(prompt->width(), 0)).x(), 380.0);
    QVERIFY(prompt->mapToScene(QPointF(0, 0)).x() >= 24);
    // A visible fill on the user's bubble and a fully transparent one on the agent's: alpha above
    // 0 versus exactly 0.
    QVERIFY(prompt->property("color").value<QColor>().alpha() > 0);
    QQuickItem* reply = backgrounds.at(1);
    QCOMPARE(reply->mapToScene(QPointF(0, 0)).x(), 0.0);
    QVERIFY(reply->mapToScene(QPointF(reply->width(), 0)).x() <= 380 - 24);
    QCOMPARE(reply->property("color").value<QColor>().alpha(), 0);

    QCOMPARE(shownTexts(qml.items("markdownProse")),
             (QStringList{"Create hello.py that prints a greeting — and run it", "I'll create the script first.",
                          "Done: hello.py prints a greeting. See hello.py and https://example.com/docs for details.",
                          "Clean the build folder", "Understood, I won't remove it."}));
    // Tool names in transcript order. Summaries use "-" for a hidden summary, so a missing one
    // shows up in the comparison.
    QStringList tools;
    for (QQuickItem* name : qml.items("toolName"))
        tools.append(name->property("text").toString());
    QCOMPARE(tools, (QStringList{"Write", "Bash", "Bash"}));
    QStringList summaries;
    for (QQuickItem* summary : qml.items("toolSummary"))
        summaries.append(summary->isVisible() ? summary->property("text").toString() : QStringLiteral("-"));
    QCOMPARE(summaries, (QStringList{"hello/hello.py", "Run the script", "Remove the build folder"}));
    // Every tool row's first child sits at x 0, flush with the row's leading edge.
    for (QQuickItem* row : qml.items("toolUseRow"))
        QCOMPARE(row->childItems().at(0)->x(), 0.0);
}

void TestChatQml::clickedLinkOpensThroughTheModel_data()
{
    QTest::addColumn<bool>("opener");
    QTest::newRow("the desktop opens it") << true;
    QTest::newRow("no program opens links") << false;
}

// A clicked link opens through the model; where the desktop cannot open it, a sentence under the message
// says why, and the next message makes room for it.
void TestChatQml::clickedLinkOpensThroughTheModel()
{
    // With an opener, a RecordingUrlHandler registered for https catches the click. Without one,
    // the desktop-services opener is installed and PATH points at an empty temporary directory, so
    // no program to open links can be found.
    QFETCH(bool, opener);
    std::optional<RecordingUrlHandler> handler;
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir nothing;
    // Restores PATH however the test ends, including an early return from a failed QVERIFY.
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });
    if (opener) {
        handler.emplace(QStringList{QStringLiteral("https")});
    } else {
        UrlOpener::installForDesktopServices();
        qputenv("PATH", nothing.path().toUtf8());
    }
    ChatMessageListModel messages;
    messages.setMessages(TranscriptMessage::load(fixtures + "transcript-edit.jsonl", 50));
    QmlTest qml;
    QVERIFY(qml.loadQml(chatList, {{"messages", QVariant::fromValue(&messages)}}, QSize(380, 500)));

    QQuickItem* reply = qml.items("markdownProse").last();
    // at must be above 0 because the link sits inside the sentence, not at its start.
    const int at = int(shownText(reply).indexOf(QStringLiteral("example.com")));
    QVERIFY(at > 0);
    QRectF glyph;
    // positionToRectangle gives the rectangle of the first glyph of "example.com". Clicking 2 px
    // right of its centre lands inside the link text.
    QMetaObject::invokeMethod(reply, "positionToRectangle", Q_RETURN_ARG(QRectF, glyph), Q_ARG(int, at));
    QTest::mouseClick(qml.window(), Qt::LeftButton, Qt::NoModifier,
                      reply->mapToScene(glyph.center() + QPointF(2, 0)).toPoint());
    // The handler must have received exactly one URL, the whole link, not just the clicked word.
    if (handler)
        QCOMPARE(handler->opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/docs"))});
    QList<QQuickItem*> failures;
    for (QQuickItem* line : qml.items("linkFailure")) {
        if (line->isVisible())
            failures.append(line);
    }
    if (opener) {
        QVERIFY(failures.isEmpty());
        return;
    }
    // Exactly one visible failure sentence, naming the link and the missing program.
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures[0]->property("text").toString(),
             QStringLiteral("Tov could not open https://example.com/docs: xdg-open is not installed (package xdg-utils)."));
    // The sentence appears after the click, so layout settles before positions are compared. It
    // must lie below the reply, and no visible prose may overlap it, meaning the following message
    // moved down. QVERIFY2 names the overlapping text.
    QVERIFY(qml.settle());
    const QRectF sentence = failures[0]->mapRectToScene(failures[0]->boundingRect());
    QVERIFY(sentence.top() >= reply->mapRectToScene(reply->boundingRect()).bottom());
    for (QQuickItem* prose : qml.items("markdownProse")) {
        const QRectF drawn = prose->mapRectToScene(prose->boundingRect());
        QVERIFY2(prose->isVisible() ? !drawn.intersects(sentence) : true, qPrintable(shownText(prose)));
    }
}

void TestChatQml::longMessageExpandsAndStaysExpanded()
{
    QStringList lines;
    for (int i = 1; i <= 11; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    QList<TranscriptMessage> list = {userMessage(QStringLiteral("long"), lines.join(u'\n'))};
    ChatMessageListModel messages;
    messages.setMessages(list);
    QmlTest qml;
    QVERIFY(qml.loadQml(chatList, {{"messages", QVariant::fromValue(&messages)}}, QSize(380, 500)));

    QCOMPARE(shownTexts(qml.items("markdownProse")),
             (QStringList{"line 1\nline 2\nline 3\nline 4", "line 8\nline 9\nline 10\nline 11"}));
    QCOMPARE(qml.item("expandButton")->property("text").toString(), QStringLiteral("Show 3 more lines"));
    QVERIFY(qml.click("expandButton"));
    // The click is recorded on the model under the message id, not only in the delegate.
    QVERIFY(messages.isExpanded(QStringLiteral("long")));
    QVERIFY(qml.settle());
    QCOMPARE(shownTexts(qml.items("markdownProse")), QStringList{lines.join(u'\n')});
    QVERIFY(!qml.item("expandButton")->isVisible());

    // A refresh that hands over the list again, with one more message, leaves it whole.
    list.append(userMessage(QStringLiteral("next"), QStringLiteral("and then")));
    // The list handed over again holds the same id "long", so the expansion survives and the
    // message stays whole next to the new one.
    messages.setMessages(list);
    QVERIFY(qml.settle());
    QCOMPARE(shownTexts(qml.items("markdownProse")), (QStringList{lines.join(u'\n'), "and then"}));
}

// A long code block cut in its middle stays one framed block: its first lines, the button and its last
// lines, all inside the frame and in the code font; nothing of it falls out as prose or an empty block.
void TestChatQml::collapsedCodeBlockStaysOneBlock()
{
    QStringList build;
    for (int i = 1; i <= 12; ++i)
        build.append(QStringLiteral("build line %1").arg(i));
    const QString text = QStringLiteral("Here is the log:\n```text\n") + build.join(u'\n') + QStringLiteral("\n```");
    TranscriptMessage message = userMessage(QStringLiteral("log"), text);
    message.role = TranscriptMessage::Role::assistant;
    ChatMessageListModel messages;
    messages.setMessages({message});
    QmlTest qml;
    QVERIFY(qml.loadQml(chatList, {{"messages", QVariant::fromValue(&messages)}}, QSize(380, 500)));

    QCOMPARE(shownTexts(qml.items("markdownProse")), QStringList{"Here is the log:"});
    // While collapsed, no ordinary code block exists. The block is drawn by the "cutBlock" item
    // holding "code", "expandButton" and "codeTail".
    QVERIFY(qml.items("markdownCodeBlock").isEmpty());
    QQuickItem* block = qml.item("cutBlock");
    QQuickItem* head = qml.item("code");
    QQuickItem* tail = qml.item("codeTail");
    QQuickItem* button = qml.item("expandButton");
    QCOMPARE(shownText(head), QStringLiteral("build line 1\nbuild line 2"));
    QCOMPARE(shownText(tail), QStringLiteral("build line 10\nbuild line 11\nbuild line 12"));
    QCOMPARE(head->property("font").value<QFont>().family(), tail->property("font").value<QFont>().family());
    QCOMPARE(qml.item("codeLanguage")->property("text").toString(), QStringLiteral("text"));
    // The scene rectangle comes from width and height, so frame containment checks the laid-out
    // size of each part.
    const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const QRectF frame = sceneRect(block);
    for (QQuickItem* inside : {head, button, tail})
        QVERIFY(frame.contains(sceneRect(inside)));
    // Head above button above tail. The 0.5 allows for sub-pixel rounding where the parts meet.
    QVERIFY(sceneRect(head).bottom() <= sceneRect(button).top() + 0.5);
    QVERIFY(sceneRect(button).bottom() <= sceneRect(tail).top() + 0.5);

    QVERIFY(qml.click(button));
    QVERIFY(qml.settle());
    // Expanded, the cut block gives way to exactly one ordinary code block holding all twelve
    // lines.
    QCOMPARE(qml.items("markdownCodeBlock").size(), 1);
    QCOMPARE(shownText(qml.items("code").first()), build.join(u'\n'));
}

void TestChatQml::textOfTheTranscriptStaysText()
{
    // Markup of several kinds: an image tag, an anchor with a script URL, an HTML entity and a
    // markdown link to a file URL.
    const QString hostile = QStringLiteral("<img src=\"file:///etc/passwd\"> <a href=\"javascript:alert(1)\">x</a> &amp; [y](file:///etc)");
    ChatMessageListModel messages;
    messages.setMessages({userMessage(QStringLiteral("h"), hostile)});
    QmlTest qml;
    QVERIFY(qml.loadQml(chatList, {{"messages", QVariant::fromValue(&messages)}}, QSize(380, 300)));
    QQuickItem* prose = qml.item("markdownProse");
    // The shown text must equal the input character for character. No tag is rendered, &amp; is
    // not decoded and the markdown link is not turned into a link, so no link is hovered.
    QCOMPARE(shownText(prose), hostile);
    QCOMPARE(prose->property("hoveredLink").toString(), QString());
}

void TestChatQml::infoPopoverFollowsItsSession()
{
    TovSession session(TovSessionRecord{.id = QStringLiteral("0f3c9a7e-1b2d-4c5e"),
                                        .terminalType = QStringLiteral("kitty"),
                                        .state = SessionState::needsPermission,
                                        .lastUpdated = QDateTime::currentDateTimeUtc(),
                                        .startedAt = QDateTime::currentDateTimeUtc(),
                                        .cwd = QStringLiteral("/home/dev/projects/hello"),
                                        .lastPrompt = QString(),
                                        .toolName = QString(),
                                        .pid = 4242,
                                        .contextPercent = 63});
    // The home directory and the UTC zone are passed in, so path abbreviation to "~" and any shown
    // times do not depend on the machine running the test.
    SessionInfoViewModel viewModel(&session, QStringLiteral("/home/dev"), QTimeZone::utc());
    QmlTest qml;
    QVERIFY(qml.load("SessionInfoPopover.qml", {{"viewModel", QVariant::fromValue(&viewModel)}}, QSize(260, 300),
                     QmlTest::Sizing::implicitSize));

    QCOMPARE(qml.item("statusLabel")->property("text").toString(), QStringLiteral("Needs Permission"));
    // Rows in order: cwd shortened with "~", terminal type, pid and the first 8 characters of the
    // id ("0f3c9a7e-1b2d-4c5e" gives "0f3c9a7e").
    QCOMPARE(shownTexts(qml.items("infoValue")).mid(0, 4),
             (QStringList{"~/projects/hello", "kitty", "4242", "0f3c9a7e"}));
    // contextPercent is the free share, so 63 free shows as 100 − 63 = 37 used.
    QCOMPARE(shownTexts(qml.items("infoValue")).last(), QStringLiteral("~37% used"));
    // An empty last prompt hides its section.
    QVERIFY(!qml.item("lastPromptSection")->isVisible());
    QVERIFY(qml.item("toolSection")->isVisible());
    QCOMPARE(qml.rootItem()->width(), 260.0);

    // Setters on the live session reach the already loaded popover once it settles, without a
    // reload.
    session.setState(SessionState::ready);
    session.setLastPrompt(QStringLiteral("Create hello.py"));
    session.setCwd(QStringLiteral("/home/dev/src/a-project-with-a-rather-long-name/packages/frontend/apps/web"));
    QVERIFY(qml.settle());
    QCOMPARE(qml.item("statusLabel")->property("text").toString(), QStringLiteral("Ready"));
    QVERIFY(qml.item("lastPromptSection")->isVisible());
    QCOMPARE(qml.item("lastPrompt")->property("text").toString(), QStringLiteral("Create hello.py"));
    // A long path wraps whole, its lines ending where folder names do.
    QQuickItem* path = qml.items("infoValue").first();
    // Joined back together, the lines must equal the whole abbreviated path, so wrapping adds and
    // drops nothing. Every line but the last must end in '/' or '-'.
    const QStringList lines = shownText(path).split(u'\n');
    QVERIFY2(lines.size() > 1, qPrintable(shownText(path)));
    QCOMPARE(lines.join(QString()), QStringLiteral("~/src/a-project-with-a-rather-long-name/packages/frontend/apps/web"));
    for (const QString& line : lines.first(lines.size() - 1))
        QVERIFY2(line.endsWith(u'/') || line.endsWith(u'-'), qPrintable(line));
    // One deeper than its lines hold loses its middle, keeping its end.
    session.setCwd(QStringLiteral("/home/dev/") + QString(400, u'x') + QStringLiteral("/end"));
    QVERIFY(qml.settle());
    path = qml.items("infoValue").first();
    QVERIFY(shownText(path).startsWith(QStringLiteral("~/xxx")));
    QVERIFY(shownText(path).contains(QChar(0x2026)));
    QVERIFY(shownText(path).endsWith(QStringLiteral("/end")));
    QCOMPARE(path->property("lineCount").toInt(), 6);
}

void TestChatQml::typingIndicatorMoves()
{
    QmlTest qml;
    QVERIFY(qml.load("TypingIndicator.qml", {}, QSize(40, 20), QmlTest::Sizing::implicitSize));
    // animate must be true when nothing sets it.
    QVERIFY(qml.rootItem()->property("animate").toBool());
    const QList<QQuickItem*> dots = qml.items("typingDot");
    QCOMPARE(dots.size(), 3);
    // Each dot rises by up to 3 and comes back.
    auto lift = [](QQuickItem* dot) { return dot->mapToScene(QPointF(0, 0)).y() - dot->y(); };
    QTRY_VERIFY(lift(dots.at(2)) < -2.5);
    QTRY_VERIFY(lift(dots.at(2)) > -0.5);
}

void TestChatQml::flowLayoutWithoutChildrenOrWidth()
{
    QmlTest qml;
    // One layout has a width but no children. The other has no width and children 300, 200 and 100
    // wide, all 10 high, with spacing 6.
    QVERIFY(qml.loadQml("import QtQuick\nimport Tov\n"
                        "Item { FlowLayout { objectName: 'empty'; width: 100; spacing: 6 }\n"
                        "  FlowLayout { objectName: 'unbounded'; spacing: 6\n"
                        "    Repeater { model: [300, 200, 100]; Rectangle { objectName: 'child'; width: modelData; height: 10 } } } }",
                        {}, QSize(300, 100)));
    // With no children, there is nothing to lay out and the implicit height is 0.
    QCOMPARE(qml.item("empty")->implicitHeight(), 0.0);
    // Without a width every child stays on one row.
    QCOMPARE(qml.item("unbounded")->implicitHeight(), 10.0);
    // On one row, the last child starts at 300 + 6 + 200 + 6 = 512, past the 300-wide window.
    QCOMPARE(qml.items("child").last()->position(), QPointF(512, 0));
}

QTEST_MAIN(TestChatQml)
#include "tst_chatqml.moc"
