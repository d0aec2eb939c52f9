/*
 * Builds the permission message from a session's state. It joins a heading naming the project and
 * tool, the marked request text and an optional footer. When all three would pass messageLimit,
 * the text is cut with an ellipsis, and Allow is added only when the exact text shown passes the
 * session's one-click check.
 */
#include "control/telegrampermission.h"

#include "core/requesttext.h"
#include "sessions/tovsession.h"

#include <QJsonArray>

namespace {

const QChar ellipsis(0x2026);

QJsonObject button(const QString& label, const QString& data)
{
    return QJsonObject{{QStringLiteral("text"), label}, {QStringLiteral("callback_data"), data}};
}

// At most `length` characters of the text, never parting a surrogate pair.
QStringView cutAt(QStringView text, qsizetype length)
{
    if (length >= text.size())
        return text;
    // Example: length 5 with a high surrogate at index 4 cuts to 4, so the pair at indexes 4 and 5
    // goes whole. A negative length gives empty text.
    if (length > 0 && text[length - 1].isHighSurrogate())
        --length;
    return text.left(std::max<qsizetype>(length, 0));
}

} // namespace

TelegramPermissionMessage TelegramPermissionMessage::forSession(const TovSession& session)
{
    TelegramPermissionMessage message;
    if (session.state() != SessionState::needsPermission)
        return message;
    const QString project = session.projectName().value_or(QStringLiteral("A session"));
    const QString tool = session.permissionToolName().value_or(QStringLiteral("a tool"));
    const QString heading = project + QStringLiteral(" needs permission: ") + tool;
    const std::optional<QString> whole = session.permissionRequest();
    const bool wholeKnown = whole && session.permissionTextWhole();
    const QString readInTov = QStringLiteral("\n\nCut here: read the whole request in Tov to allow it.");
    const QString notWhole = QStringLiteral("\n\nTov does not have this request's whole text: answer it in Tov or the terminal.");

    QString shown;
    QString footer = wholeKnown ? QString() : notWhole;
    if (whole) {
        const QString marked = RequestText::visible(*whole);
        // room is what the limit leaves after the heading, the blank line between heading and
        // text, and the given footer. Example: a 40-character heading and no footer leave 4096 -
        // 40 - 2 = 4054.
        const auto room = [&heading](const QString& after) { return messageLimit - heading.size() - 2 - after.size(); };
        if (marked.size() <= room(footer)) {
            shown = marked;
        } else {
            if (wholeKnown)
                footer = readInTov;
            // One character is kept back for the ellipsis, so heading, separator, cut text,
            // ellipsis and footer together stay within the limit.
            shown = cutAt(marked, room(footer) - 1).toString() + ellipsis;
        }
    }
    // With no request text at all, wholeKnown is false, so the heading is followed only by the
    // not-whole footer.
    message.text = heading + (whole ? QStringLiteral("\n\n") + shown : QString()) + footer;
    // A marked character is never the request's own, so a text that needed marks never passes.
    message.offersAllow = wholeKnown && session.allowsOneClick(shown);

    QJsonArray row;
    if (message.offersAllow)
        row.append(button(QStringLiteral("Allow"), QStringLiteral("allow:") + session.id()));
    row.append(button(QStringLiteral("Deny"), QStringLiteral("deny:") + session.id()));
    message.replyMarkup = QJsonObject{{QStringLiteral("inline_keyboard"), QJsonArray{row}}};
    return message;
}
