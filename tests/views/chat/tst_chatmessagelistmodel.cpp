/*
 * Tests ChatMessageListModel, the list model that turns transcript messages into chat rows.
 * setMessages is fed successive lists, and SignalLog records which insert, remove and change
 * signals each refresh sends. QAbstractItemModelTester checks that those signals agree with the
 * rows. Other tests read the roles a row exposes for collapsing, expanding, tools and markdown
 * HTML, recolour it through the accent colour, and open links through openLink. openLink is
 * checked against a RecordingUrlHandler for the schemes it passes on, and against a PATH with no
 * programs for the sentence it returns.
 */
#include "platform/urlopener.h"
#include "views/chat/chatmessagelistmodel.h"
#include "views/chat/recordingurlhandler.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using MessageRole = TranscriptMessage::Role;

namespace {

// An assistant message saying "hello" unless told otherwise; only id, role and text are set.
TranscriptMessage message(const QString& id, const QString& text = QStringLiteral("hello"),
                          MessageRole role = MessageRole::assistant)
{
    TranscriptMessage m;
    m.id = id;
    m.role = role;
    m.text = text;
    return m;
}

// One message a letter of the text, with the letter as id.
QList<TranscriptMessage> messagesOf(const QString& ids)
{
    QList<TranscriptMessage> messages;
    // Spaces only separate the ids; an empty string gives an empty list, which the "first list"
    // and "emptied" rows rely on.
    for (const QString& id : ids.split(u' ', Qt::SkipEmptyParts))
        messages.append(message(id, QStringLiteral("text of ") + id));
    return messages;
}

// Reads back each row's id joined by spaces, in the same form messagesOf takes, so a row's "after"
// string can be compared directly.
QString idsOf(const ChatMessageListModel& model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.index(row).data(ChatMessageListModel::MessageIdRole).toString());
    return ids.join(u' ');
}

QString lines(int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out.append(QStringLiteral("line %1").arg(i));
    return out.join(u'\n');
}

// Records the structural signals of a model as text: "insert 2-3", "remove 0-0", "reset", "change 1-1".
class SignalLog : public QObject
{
public:
    explicit SignalLog(QAbstractItemModel* model)
    {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { entries.append(QStringLiteral("insert %1-%2").arg(first).arg(last)); });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { entries.append(QStringLiteral("remove %1-%2").arg(first).arg(last)); });
        connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
            entries.append(QStringLiteral("change %1-%2").arg(from.row()).arg(to.row()));
        });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { entries.append(QStringLiteral("reset")); });
        // Layout changes are logged too, so a refresh that reorders through layoutChanged instead
        // of remove and insert would show in the log.
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { entries.append(QStringLiteral("layout")); });
    }
    QStringList entries;
};


} // namespace

class TestChatMessageListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refreshChangesOnlyWhatChanged_data();
    void refreshChangesOnlyWhatChanged();
    void changedMessageUpdatesItsRow();
    void expandedStateFollowsTheId();
    void rolesOfRealTranscript();
    void themeColoursRedrawText();
    void opensOnlyWebAndMailLinks_data();
    void opensOnlyWebAndMailLinks();
    void saysWhyALinkDidNotOpen_data();
    void saysWhyALinkDidNotOpen();
};

void TestChatMessageListModel::refreshChangesOnlyWhatChanged_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("signals_");

    QTest::newRow("appended") << "a b" << "a b c d" << QStringList{"insert 2-3"};
    // Sliding by one removes the first row and appends one, and keeps b and c as they were.
    QTest::newRow("window slides by one") << "a b c" << "b c d" << QStringList{"remove 0-0", "insert 2-2"};
    // Nothing is left in common, so every old row goes and every new one comes.
    QTest::newRow("window slides by more than it holds") << "a b" << "c d e" << QStringList{"remove 0-1", "insert 0-2"};
    QTest::newRow("inserted in the middle") << "a c" << "a b c" << QStringList{"insert 1-1"};
    QTest::newRow("removed in the middle") << "a b c d" << "a d" << QStringList{"remove 1-2"};
    // The later rows are removed first, so row 0 is still row 0 when it is removed.
    QTest::newRow("removed at both ends") << "a b c d" << "b c" << QStringList{"remove 3-3", "remove 0-0"};
    QTest::newRow("unchanged") << "a b" << "a b" << QStringList();
    QTest::newRow("first list") << "" << "a b" << QStringList{"insert 0-1"};
    QTest::newRow("emptied") << "a b" << "" << QStringList{"remove 0-1"};
    // A change of order is not tracked as a move: all rows are removed and the new list inserted.
    QTest::newRow("order changed: replaced row by row") << "a b c" << "c a b" << QStringList{"remove 0-2", "insert 0-2"};
    // A repeated id is handled the same way, since ids no longer pick out one row each.
    QTest::newRow("repeated id: replaced row by row") << "a" << "a a" << QStringList{"remove 0-0", "insert 0-1"};
}

void TestChatMessageListModel::refreshChangesOnlyWhatChanged()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, signals_);
    ChatMessageListModel model;
    // Fails the test on any signal that disagrees with the rows the model reports before and after
    // it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setMessages(messagesOf(before));
    // The log starts after the first list, so it holds only the signals of the refresh under test.
    SignalLog log(&model);
    QSignalSpy countChanged(&model, &ChatMessageListModel::countChanged);

    model.setMessages(messagesOf(after));
    QCOMPARE(log.entries, signals_);
    QCOMPARE(idsOf(model), messagesOf(after).isEmpty() ? QString() : after);
    QCOMPARE(model.messages(), messagesOf(after));
    // String length stands for the message count here: one-letter ids joined by single spaces give
    // equal lengths only for equal counts, and countChanged is expected just when the count
    // changes.
    QCOMPARE(countChanged.count(), before.size() == after.size() ? 0 : 1);
}

void TestChatMessageListModel::changedMessageUpdatesItsRow()
{
    ChatMessageListModel model;
    model.setMessages(messagesOf(QStringLiteral("a b c")));
    QCOMPARE(model.index(1).data(ChatMessageListModel::SegmentsRole).toList().size(), 1);
    SignalLog log(&model);

    QList<TranscriptMessage> changed = messagesOf(QStringLiteral("a b c"));
    // Same id, new text: the row is kept and only changed, and its text is now prose followed by a
    // code block.
    changed[1].text = QStringLiteral("first\n```\ncode\n```");
    model.setMessages(changed);
    QCOMPARE(log.entries, QStringList{"change 1-1"});
    // The text is read again, not taken from what the old text made.
    const QVariantList segments = model.index(1).data(ChatMessageListModel::SegmentsRole).toList();
    QCOMPARE(segments.size(), 2);
    // The second segment is the code block, with its code under "code".
    QCOMPARE(segments[1].toMap().value("code").toString(), QStringLiteral("code"));
}

void TestChatMessageListModel::expandedStateFollowsTheId()
{
    ChatMessageListModel model;
    QList<TranscriptMessage> messages = {message("short"), message("long", lines(11), MessageRole::user)};
    model.setMessages(messages);
    const QModelIndex long_ = model.index(1);
    QVERIFY(long_.data(ChatMessageListModel::IsCollapsedRole).toBool());
    QCOMPARE(long_.data(ChatMessageListModel::HiddenLineCountRole).toInt(), 3);
    QCOMPARE(long_.data(ChatMessageListModel::ExpandLabelRole).toString(), QStringLiteral("Show 3 more lines"));
    const QVariantList head = long_.data(ChatMessageListModel::HeadSegmentsRole).toList();
    const QVariantList tail = long_.data(ChatMessageListModel::TailSegmentsRole).toList();
    QCOMPARE(head.size(), 1);
    QVERIFY(head[0].toMap().value("html").toString().contains(QStringLiteral("line 4")));
    QVERIFY(!head[0].toMap().value("html").toString().contains(QStringLiteral("line 5")));
    QVERIFY(tail[0].toMap().value("html").toString().contains(QStringLiteral("line 8")));
    QVERIFY(!model.index(0).data(ChatMessageListModel::IsCollapsedRole).toBool());
    // A collapsed message is never read whole.
    QVERIFY(long_.data(ChatMessageListModel::SegmentsRole).toList().isEmpty());

    SignalLog log(&model);
    // Expanding is keyed by id, not row, and changes only that row.
    model.expand(QStringLiteral("long"));
    QCOMPARE(log.entries, QStringList{"change 1-1"});
    QVERIFY(model.index(1).data(ChatMessageListModel::IsExpandedRole).toBool());
    QVERIFY(!model.index(1).data(ChatMessageListModel::IsCollapsedRole).toBool());
    // Once expanded, the split halves are empty and the whole text comes as one segment.
    QVERIFY(model.index(1).data(ChatMessageListModel::HeadSegmentsRole).toList().isEmpty());
    QCOMPARE(model.index(1).data(ChatMessageListModel::SegmentsRole).toList().size(), 1);

    // A refresh that hands over a new list with the same message keeps it expanded.
    messages.append(message("next"));
    model.setMessages(messages);
    // The expanded state goes by the id, so the row is expanded again even though the list is a
    // new one.
    QVERIFY(model.index(1).data(ChatMessageListModel::IsExpandedRole).toBool());
    // A message that left the list comes back as a new bubble.
    model.setMessages({message("short")});
    model.setMessages(messages);
    QVERIFY(model.index(1).data(ChatMessageListModel::IsCollapsedRole).toBool());
    model.expand(QStringLiteral("not in the list"));
    // An id that is in no row is not recorded as expanded.
    QVERIFY(!model.isExpanded(QStringLiteral("not in the list")));
}

void TestChatMessageListModel::rolesOfRealTranscript()
{
    ChatMessageListModel model;
    // A recorded transcript, loaded with 50 as the second argument to TranscriptMessage::load.
    model.setMessages(TranscriptMessage::load(TOV_FIXTURES_DIR "/claude-code-2.1.346/transcript-edit.jsonl", 50));
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const QString kind = index.data(ChatMessageListModel::KindRole).toString();
        // Tool rows are identified by icon, label and, where the row shows one, summary ("-"
        // otherwise); other rows by kind and whose side they are on.
        if (kind == u"toolUse")
            rows.append(QStringLiteral("tool %1 %2 %3")
                            .arg(index.data(ChatMessageListModel::ToolIconRole).toString(),
                                 index.data(ChatMessageListModel::ToolLabelRole).toString(),
                                 index.data(ChatMessageListModel::ShowsToolSummaryRole).toBool()
                                     ? index.data(ChatMessageListModel::ToolSummaryRole).toString()
                                     : QStringLiteral("-")));
        else
            rows.append(kind + (index.data(ChatMessageListModel::IsUserRole).toBool() ? " mine" : " theirs"));
    }
    QCOMPARE(rows, (QStringList{"user mine", "assistant theirs", "tool doc.badge.plus Write hello/hello.py",
                                "tool terminal Bash Run the script", "assistant theirs"}));

    // The last row is the assistant's reply; its first segment's HTML must keep the bold file name
    // and the link.
    const QString reply = model.index(model.rowCount() - 1).data(ChatMessageListModel::SegmentsRole).toList()[0].toMap().value("html").toString();
    QVERIFY(reply.contains(QStringLiteral("<b>hello.py</b>")));
    QVERIFY(reply.contains(QStringLiteral("<a href=\"https://example.com/docs\"")));
}

void TestChatMessageListModel::themeColoursRedrawText()
{
    ChatMessageListModel model;
    model.setMessages({message("a", QStringLiteral("see https://example.com"))});
    model.setAccentColor(QColor(1, 2, 3));
    // The accent colour is written into the HTML as rgba with its red, green and blue, so a
    // changed colour has to render the text again.
    QVERIFY(model.index(0).data(ChatMessageListModel::SegmentsRole).toList()[0].toMap().value("html").toString().contains("rgba(1,2,3,"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setAccentColor(QColor(4, 5, 6));
    // One dataChanged covers the change, and its roles, the signal's third argument, include
    // SegmentsRole, so views redraw the text.
    QCOMPARE(changed.count(), 1);
    QVERIFY(changed[0][2].value<QList<int>>().contains(ChatMessageListModel::SegmentsRole));
    QVERIFY(model.index(0).data(ChatMessageListModel::SegmentsRole).toList()[0].toMap().value("html").toString().contains("rgba(4,5,6,"));
}

void TestChatMessageListModel::opensOnlyWebAndMailLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");

    QTest::newRow("https") << "https://example.com/docs" << true;
    QTest::newRow("http") << "http://example.com" << true;
    QTest::newRow("mailto") << "mailto:me@example.com" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("relative") << "docs/index.html" << false;
}

void TestChatMessageListModel::opensOnlyWebAndMailLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, opens);
    // Every scheme in the rows gets a recording handler, so a link the model passed on would show
    // in opened whether it should open or not; the handlers are unset when it goes out of scope.
    RecordingUrlHandler handler({"http", "https", "mailto", "file", "javascript"});
    ChatMessageListModel model;
    // openLink returns an empty string both when it opens a link and when it refuses one; the two
    // are told apart by what the handler recorded.
    QCOMPARE(model.openLink(link), QString());
    QCOMPARE(handler.opened, opens ? QList<QUrl>{QUrl(link)} : QList<QUrl>());
}

void TestChatMessageListModel::saysWhyALinkDidNotOpen_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("shown");   // the link as the sentence names it

    QTest::newRow("a link") << "https://example.com/docs" << "https://example.com/docs";
    const QString longLink = QStringLiteral("https://example.com/") + QString(400, u'a');
    // A link is cut to its first 200 characters and an ellipsis, so the sentence stays readable.
    QTest::newRow("a long link, cut") << longLink << longLink.left(200) + QStringLiteral("…");
}

// Without a program to open links, a link that was clicked says so where it was clicked.
void TestChatMessageListModel::saysWhyALinkDidNotOpen()
{
    QFETCH(QString, link);
    QFETCH(QString, shown);
    // Links go through UrlOpener instead of the handlers above, so a missing program is reported
    // as a sentence.
    UrlOpener::installForDesktopServices();
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir nothing;
    // PATH is an empty directory, so no program to open links can be found.
    qputenv("PATH", nothing.path().toUtf8());
    // Restores PATH even when a QCOMPARE returns early from the test, so later tests run with the
    // real PATH.
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

    ChatMessageListModel model;
    // The sentence names the link as shown in the row, then the program that is missing and the
    // package that provides it.
    QCOMPARE(model.openLink(link),
             QStringLiteral("Tov could not open ") + shown + QStringLiteral(": xdg-open is not installed (package xdg-utils)."));
}

QTEST_MAIN(TestChatMessageListModel)
#include "tst_chatmessagelistmodel.moc"
