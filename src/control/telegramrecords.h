#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// What Tov reads out of the Telegram Bot API's replies. Each reply record decodes all or nothing: a
// required field that is missing, null or of another JSON type, an optional one of another type, or a
// nested record that fails, fails the whole reply. Keys not named here are ignored. Members carry the
// JSON keys' own names.

struct TelegramChat {
    qint64 id = 0;
};

struct TelegramMessage {
    qint64 message_id = 0;
    std::optional<qint64> message_thread_id;
    std::optional<QString> text;
    TelegramChat chat;
    std::shared_ptr<const TelegramMessage> reply_to_message; // the message this one answers, if any
};

struct TelegramCallbackQuery {
    QString id;
    std::optional<QString> data;
    std::optional<TelegramMessage> message;
};

struct TelegramUpdate {
    qint64 update_id = 0;
    std::optional<TelegramMessage> message;
    std::optional<TelegramCallbackQuery> callback_query;
};

// The getUpdates reply.
struct TelegramResponse {
    bool ok = false;
    QList<TelegramUpdate> result;

    // On failure returns none and, when `error` is given, what did not fit.
    static std::optional<TelegramResponse> decode(const QByteArray& body, QString* error = nullptr);
};

struct TelegramSentMessage {
    qint64 message_id = 0;
};

// The sendMessage reply.
struct TelegramSendResponse {
    bool ok = false;
    std::optional<TelegramSentMessage> result;

    static std::optional<TelegramSendResponse> decode(const QByteArray& body, QString* error = nullptr);
};

struct TelegramForumTopic {
    qint64 message_thread_id = 0;
    QString name;
};

// The createForumTopic reply.
struct TelegramForumTopicResponse {
    bool ok = false;
    std::optional<TelegramForumTopic> result;

    static std::optional<TelegramForumTopicResponse> decode(const QByteArray& body, QString* error = nullptr);
};
