// The pieces the chat page is drawn with: chat bubbles and tool rows of fixture messages, and the session
// details popover in each state of its session.

#include "screenregistry.h"
#include "sessions/tovsession.h"
#include "views/chat/chatmessagelistmodel.h"
#include "views/chat/sessioninfoviewmodel.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

// The messages drawn as the chat page draws them, with the typing indicator after them.
const QByteArray chatScene = R"(
import QtQuick
import Tov

Item {
    id: scene
    required property ChatMessageListModel messages
    property bool typing: false

    Binding { target: scene.messages; property: "primaryColor"; value: Theme.primary }
    Binding { target: scene.messages; property: "accentColor"; value: Theme.accent }
    Binding { target: scene.messages; property: "monospaceFamily"; value: Theme.monospaceFamily }

    ListView {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6
        model: scene.messages
        delegate: ChatMessageDelegate { width: ListView.view.width; messages: scene.messages }
        footer: Item {
            width: ListView.view.width
            height: scene.typing ? 24 : 0
            TypingIndicator { visible: scene.typing; y: 12 }
        }
    }
}
)";

// Builds one fixture message by value. Tool name and summary default to absent: the tools scene
// uses both absent for its t11 row and an empty summary for its t10 row.
TranscriptMessage message(const QString& id, TranscriptMessage::Role role, const QString& text,
                          std::optional<QString> toolName = std::nullopt, std::optional<QString> toolSummary = std::nullopt)
{
    TranscriptMessage m;
    m.id = id;
    m.role = role;
    m.text = text;
    m.toolName = std::move(toolName);
    m.toolSummary = std::move(toolSummary);
    return m;
}

using Role = TranscriptMessage::Role;

// The model is handed to the context with keep, which returns a pointer the scene binds to. It is
// filled before the QML loads, so the first layout already has every message. The typing flag sets
// the list's footer to 24 pixels with the indicator, or to 0 without it.
QObject* chat(ScreenContext& context, const QList<TranscriptMessage>& list, bool typing)
{
    auto* messages = context.keep(std::make_unique<ChatMessageListModel>());
    messages->setMessages(list);
    return context.loadQml(chatScene, {{"messages", QVariant::fromValue(messages)}, {"typing", typing}});
}

// Mixes inline code, bold, italics, a fenced C++ block, a bare link, a www link and an e-mail
// address. The last bubble holds unbalanced asterisks and an html tag, which its own text says
// stay as written.
const ScreenRegistrar markdown{{"bubble", "markdown", QSize(380, 440), false, [](ScreenContext& context) {
    return chat(context, {
        message("u1", Role::user, "Can you make `parseInline` **linear**? It is *slow* on long texts."),
        message("a1", Role::assistant,
                "Yes. The parser now walks the text **once**, with a *forward-only* search for each delimiter, "
                "so `20,000` asterisks take ***well under a millisecond***.\n"
                "```cpp\nqsizetype from(qsizetype bound)\n{\n    if (m_position < bound)\n        m_position = bound;\n"
                "    return m_position;\n}\n```\n"
                "Details: https://example.com/docs/markdown or ask dev@example.com."),
        message("u2", Role::user, "Great — see www.example.com for the release notes.\n```\nmake bench\n```"),
        message("a2", Role::assistant, "Unbalanced **markup and 2 * 3 * 4 stay as written, and so does <b>html</b>."),
    }, false);
}}};

// Lines run from 1 to count and are joined with single newlines, with none at the end. For example
// ("Step", 3) gives "Step 1\nStep 2\nStep 3". A count below 1 gives an empty string.
QString numbered(const QString& what, int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("%1 %2").arg(what).arg(i));
    return lines.join(u'\n');
}

// The user bubble has 14 lines and the fenced log has 12. The last bubble is its heading plus 9
// numbered lines, 10 in all, which its text says are drawn whole. The typing indicator is on.
const ScreenRegistrar collapsed{{"bubble", "collapsed", QSize(380, 440), false, [](ScreenContext& context) {
    return chat(context, {
        message("u1", Role::user, numbered("Step", 14)),
        message("a1", Role::assistant, "Here is the log:\n```text\n" + numbered("build line", 12) + "\n```"),
        message("a2", Role::assistant, "Ten lines are drawn whole:\n" + numbered("line", 9)),
    }, true);
}}};

// Gives one row per kind of tool: a slash command with no summary, the file and search tools, an
// address longer than the row, and an MCP-style name with an empty summary. The t11 row has
// neither name nor summary.
const ScreenRegistrar tools{{"bubble", "tools", QSize(380, 440), false, [](ScreenContext& context) {
    return chat(context, {
        message("c1", Role::toolUse, "", "/compact"),
        message("t1", Role::toolUse, "", "Read", "src/markdowntext.cpp"),
        message("t2", Role::toolUse, "", "Write", "hello/hello.py"),
        message("t3", Role::toolUse, "", "Edit", "views/chat/linkdetector.cpp"),
        message("t4", Role::toolUse, "", "Bash", "Run the tests"),
        message("t5", Role::toolUse, "", "Glob", "src/**/*.qml"),
        message("t6", Role::toolUse, "", "Grep", "\"isLineBreak\""),
        message("t7", Role::toolUse, "", "Task", "Review the chat rendering"),
        message("t8", Role::toolUse, "", "WebFetch", "https://example.com/a/very/long/address/that/does/not/fit/on/one/line/at/all"),
        message("t9", Role::toolUse, "", "WebSearch", "qt quick textedit rich text"),
        message("t10", Role::toolUse, "", "mcp__github__search_issues", ""),
        message("t11", Role::toolUse, "", std::nullopt, std::nullopt),
        message("a1", Role::assistant, "All **eleven** tools ran."),
    }, true);
}}};

// The details of a session in one state; the later states have more fields filled in.
QObject* info(ScreenContext& context, SessionState state, bool startedByAnother = false)
{
    // Now is read once, so the last update always sits five minutes before the picture is built.
    // The start time is fixed in UTC, and the view model below is given UTC too, so the start
    // shown is the same on every run.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    TovSessionRecord record{.id = QStringLiteral("8f14e45f-ceea-467f-a0e6-1c0f6b3e1f2d"),
                            .state = state,
                            .lastUpdated = now.addSecs(-5 * 60),
                            .startedAt = QDateTime(QDate(2026, 12, 14), QTime(9, 41), QTimeZone::utc())};
    // A launching session gets no folder, terminal or pid. Every other state starts from kitty and
    // pid 48213, and ready replaces the folder and terminal further down.
    if (state != SessionState::launching) {
        record.cwd = QStringLiteral("/home/dev/projects/hello");
        record.terminalType = QStringLiteral("kitty");
        record.pid = 48213;
    }
    // Only these two states name a running tool and a context percentage. hasQuestion sets its own
    // tool name below, and ready its own percentage.
    if (state == SessionState::working || state == SessionState::needsPermission) {
        record.toolName = QStringLiteral("Bash");
        record.contextPercent = 63;
    }
    if (state != SessionState::launching)
        record.lastPrompt = QStringLiteral("Create hello.py that prints a greeting — and run it, then tell me "
                                           "what it printed and whether the tests still pass on every platform");
    // The long folder sits under /home/dev, the home folder the view model is given, with context
    // at 100 and a vscode terminal. Since these lines come after the defaults above, they override
    // them for this state alone.
    if (state == SessionState::ready) {
        record.cwd = QStringLiteral("/home/dev/src/a-project-with-a-rather-long-name/packages/frontend/apps/web");
        record.contextPercent = 100;
        record.terminalType = QStringLiteral("vscode");
    }
    if (state == SessionState::hasQuestion)
        record.toolName = QStringLiteral("AskUserQuestion");
    // The starting session's id and project name are what the started-by-another state draws
    // beside the session's own id.
    if (startedByAnother)
        record.startedBy = StartingSession{QStringLiteral("3c59dc04-8e2d-4bd0-9f5c-1f0b7c6d2e11"), QStringLiteral("hello")};
    // The session and its view model are both handed to the context, which holds them while the
    // popover binds to the view model.
    auto* session = context.keep(std::make_unique<TovSession>(record));
    auto* viewModel = context.keep(std::make_unique<SessionInfoViewModel>(session, QStringLiteral("/home/dev"), QTimeZone::utc()));
    // Places the popover 10 pixels in from the corner, on a rounded rectangle sized to the
    // popover, with the theme background and a faint primary-coloured border.
    return context.loadQml(R"(
import QtQuick
import Tov

Item {
    id: scene
    required property SessionInfoViewModel viewModel
    Rectangle {
        x: 10; y: 10
        width: popover.width; height: popover.height
        radius: 10
        color: Theme.background
        border.color: Theme.withOpacity(Theme.primary, 0.15)
        SessionInfoPopover { id: popover; viewModel: scene.viewModel }
    }
}
)", {{"viewModel", QVariant::fromValue(viewModel)}});
}

// Each session state gets a 280 by 360 picture. The started-by-another state below is 20 pixels
// taller.
const ScreenRegistrar launching{{"info", "launching", QSize(280, 360), false,
                                 [](ScreenContext& context) { return info(context, SessionState::launching); }}};
const ScreenRegistrar working{{"info", "working", QSize(280, 360), false,
                               [](ScreenContext& context) { return info(context, SessionState::working); }}};
const ScreenRegistrar permission{{"info", "needsPermission", QSize(280, 360), false,
                                  [](ScreenContext& context) { return info(context, SessionState::needsPermission); }}};
const ScreenRegistrar question{{"info", "hasQuestion", QSize(280, 360), false,
                                [](ScreenContext& context) { return info(context, SessionState::hasQuestion); }}};
const ScreenRegistrar ready{{"info", "ready", QSize(280, 360), false,
                             [](ScreenContext& context) { return info(context, SessionState::ready); }}};
// A session another session's agent started names that one beside its own id.
const ScreenRegistrar startedBy{{"info", "started-by-another", QSize(280, 380), false,
                                 [](ScreenContext& context) { return info(context, SessionState::needsPermission, true); }}};

} // namespace
