#pragma once

#include <QJsonObject>
#include <QString>

class TovSession;

// The relay's message for a permission request a session waits on: the request's whole text, drawn with
// its hidden characters marked and cut only where a Telegram message ends, and the buttons under it. Deny
// is always offered; Allow only when what the message shows is enough to approve the request with one
// press (TovSession::allowsOneClick); otherwise the message says where to read the whole request.
struct TelegramPermissionMessage {
    // The most characters a Telegram message holds.
    static constexpr qsizetype messageLimit = 4096;

    QString text;
    bool offersAllow = false;
    // The inline keyboard: {"inline_keyboard": [[Allow?, Deny]]}, each button's data "allow:" or "deny:"
    // and the session's id.
    QJsonObject replyMarkup;

    // None is made for a session that asks nothing: the text is empty and no button is offered.
    static TelegramPermissionMessage forSession(const TovSession& session);
};
