/*
 * Decodes Bot API reply bodies into the relay's records, all or nothing. Each public decode parses
 * the body once, then walks the top-level object with one Decoder. Its typed readers check a
 * value's JSON type and fill a field; required and optional bind a reader to a key, and the record
 * readers chain them with && so the first mismatch stops the walk. Only the first failure is kept,
 * as a path and reason such as "reply.result[3].message.chat.id: expected an integer", which
 * becomes the caller's error text.
 */
#include "control/telegramrecords.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace {

// Reads fields of one reply, keeping the first thing that did not fit.
class Decoder
{
public:
    QString failure;

    // Always returns false, so a reader can return fail(...) directly; later failures never
    // overwrite the first.
    bool fail(const QString& path, const QString& what)
    {
        if (failure.isEmpty())
            failure = path + QStringLiteral(": ") + what;
        return false;
    }

    bool object(const QJsonValue& value, const QString& path, QJsonObject& out)
    {
        if (!value.isObject())
            return fail(path, QStringLiteral("expected an object"));
        out = value.toObject();
        return true;
    }

    // A key that is missing or null: required fields fail, optional ones are absent.
    static bool isAbsent(const QJsonObject& object, const QString& key)
    {
        // So "text": null reads the same as a reply with no "text" key.
        return !object.contains(key) || object.value(key).isNull();
    }

    bool integer(const QJsonValue& value, const QString& path, qint64& out)
    {
        // Example: 42 reads here directly; 42.0 or 4.2e1 take the double branch below and give 42;
        // 42.5, infinity and numbers outside qint64's range fail.
        const QCborValue number = QCborValue::fromJsonValue(value);
        if (number.isInteger()) {
            out = number.toInteger();
            return true;
        }
        // A whole number written with a fraction or exponent still is an integer, when it fits.
        const double d = number.toDouble();
        // The upper bound is exclusive because that value lies one past qint64's largest value and
        // the cast would overflow; the lower bound is exactly the smallest value, so it is kept.
        if (number.isDouble() && std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18
            && d < 9.2233720368547758e18) {
            out = qint64(d);
            return true;
        }
        return fail(path, QStringLiteral("expected an integer"));
    }

    bool text(const QJsonValue& value, const QString& path, QString& out)
    {
        if (!value.isString())
            return fail(path, QStringLiteral("expected a string"));
        out = value.toString();
        return true;
    }

    bool boolean(const QJsonValue& value, const QString& path, bool& out)
    {
        if (!value.isBool())
            return fail(path, QStringLiteral("expected a Boolean"));
        out = value.toBool();
        return true;
    }

    template<typename T, typename Read>
    bool required(const QJsonObject& object, const QString& key, const QString& path, T& out, Read read)
    {
        // Paths grow by key, so a failure names where it happened, such as
        // "reply.result[0].update_id".
        const QString at = path + QLatin1Char('.') + key;
        if (isAbsent(object, key))
            return fail(at, QStringLiteral("required key is missing"));
        // read is a pointer to a Decoder member, called on this decoder so its failure is kept
        // here.
        return (this->*read)(object.value(key), at, out);
    }

    template<typename T, typename Read>
    bool optional(const QJsonObject& object, const QString& key, const QString& path, std::optional<T>& out,
                  Read read)
    {
        if (isAbsent(object, key))
            return true;
        // Read into a temporary so out stays empty when the read fails.
        T value{};
        if (!(this->*read)(object.value(key), path + QLatin1Char('.') + key, value))
            return false;
        out = std::move(value);
        return true;
    }

    bool chat(const QJsonValue& value, const QString& path, TelegramChat& out)
    {
        QJsonObject fields;
        return object(value, path, fields) && required(fields, QStringLiteral("id"), path, out.id, &Decoder::integer);
    }

    bool message(const QJsonValue& value, const QString& path, TelegramMessage& out)
    {
        QJsonObject fields;
        if (!object(value, path, fields)
            || !required(fields, QStringLiteral("message_id"), path, out.message_id, &Decoder::integer)
            || !optional(fields, QStringLiteral("message_thread_id"), path, out.message_thread_id, &Decoder::integer)
            || !optional(fields, QStringLiteral("text"), path, out.text, &Decoder::text)
            || !required(fields, QStringLiteral("chat"), path, out.chat, &Decoder::chat))
            return false;
        // reply_to_message is itself a message, read by the same function and held through a
        // pointer, since a message cannot hold a whole message by value.
        std::optional<TelegramMessage> answered;
        if (!optional(fields, QStringLiteral("reply_to_message"), path, answered, &Decoder::message))
            return false;
        if (answered)
            out.reply_to_message = std::make_shared<const TelegramMessage>(std::move(*answered));
        return true;
    }

    bool callbackQuery(const QJsonValue& value, const QString& path, TelegramCallbackQuery& out)
    {
        QJsonObject fields;
        return object(value, path, fields)
               && required(fields, QStringLiteral("id"), path, out.id, &Decoder::text)
               && optional(fields, QStringLiteral("data"), path, out.data, &Decoder::text)
               && optional(fields, QStringLiteral("message"), path, out.message, &Decoder::message);
    }

    bool update(const QJsonValue& value, const QString& path, TelegramUpdate& out)
    {
        QJsonObject fields;
        return object(value, path, fields)
               && required(fields, QStringLiteral("update_id"), path, out.update_id, &Decoder::integer)
               && optional(fields, QStringLiteral("message"), path, out.message, &Decoder::message)
               && optional(fields, QStringLiteral("callback_query"), path, out.callback_query,
                           &Decoder::callbackQuery);
    }

    bool updates(const QJsonValue& value, const QString& path, QList<TelegramUpdate>& out)
    {
        if (!value.isArray())
            return fail(path, QStringLiteral("expected a list"));
        const QJsonArray items = value.toArray();
        out.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            TelegramUpdate item;
            // The index goes into the path, as in "reply.result[2]". One bad update fails the
            // whole list, so pollOnce handles none of the reply's updates and retries from the
            // same offset.
            if (!update(items.at(i), path + QStringLiteral("[%1]").arg(i), item))
                return false;
            out.append(std::move(item));
        }
        return true;
    }

    bool sentMessage(const QJsonValue& value, const QString& path, TelegramSentMessage& out)
    {
        QJsonObject fields;
        return object(value, path, fields)
               && required(fields, QStringLiteral("message_id"), path, out.message_id, &Decoder::integer);
    }

    bool forumTopic(const QJsonValue& value, const QString& path, TelegramForumTopic& out)
    {
        QJsonObject fields;
        return object(value, path, fields)
               && required(fields, QStringLiteral("message_thread_id"), path, out.message_thread_id,
                           &Decoder::integer)
               && required(fields, QStringLiteral("name"), path, out.name, &Decoder::text);
    }
};

// Parses the body and hands its top-level value to `decodeFields`; all or nothing.
template<typename Record, typename DecodeFields>
std::optional<Record> decodeReply(const QByteArray& body, QString* error, DecodeFields decodeFields)
{
    Decoder decoder;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    Record record;
    bool ok = false;
    if (parseError.error != QJsonParseError::NoError)
        decoder.fail(QStringLiteral("reply"), QStringLiteral("not JSON (%1)").arg(parseError.errorString()));
    else
        ok = decodeFields(decoder, document.isObject() ? QJsonValue(document.object()) : QJsonValue(), record);
    if (!ok) {
        // error is written only on failure and may be null.
        if (error)
            *error = decoder.failure;
        return std::nullopt;
    }
    return record;
}

const QString replyPath = QStringLiteral("reply");

} // namespace

std::optional<TelegramResponse> TelegramResponse::decode(const QByteArray& body, QString* error)
{
    return decodeReply<TelegramResponse>(body, error, [](Decoder& d, const QJsonValue& value, TelegramResponse& out) {
        QJsonObject fields;
        return d.object(value, replyPath, fields)
               && d.required(fields, QStringLiteral("ok"), replyPath, out.ok, &Decoder::boolean)
               && d.required(fields, QStringLiteral("result"), replyPath, out.result, &Decoder::updates);
    });
}

std::optional<TelegramSendResponse> TelegramSendResponse::decode(const QByteArray& body, QString* error)
{
    return decodeReply<TelegramSendResponse>(
        body, error, [](Decoder& d, const QJsonValue& value, TelegramSendResponse& out) {
            QJsonObject fields;
            return d.object(value, replyPath, fields)
                   && d.required(fields, QStringLiteral("ok"), replyPath, out.ok, &Decoder::boolean)
                   && d.optional(fields, QStringLiteral("result"), replyPath, out.result, &Decoder::sentMessage);
        });
}

std::optional<TelegramForumTopicResponse> TelegramForumTopicResponse::decode(const QByteArray& body, QString* error)
{
    return decodeReply<TelegramForumTopicResponse>(
        body, error, [](Decoder& d, const QJsonValue& value, TelegramForumTopicResponse& out) {
            QJsonObject fields;
            return d.object(value, replyPath, fields)
                   && d.required(fields, QStringLiteral("ok"), replyPath, out.ok, &Decoder::boolean)
                   && d.optional(fields, QStringLiteral("result"), replyPath, out.result, &Decoder::forumTopic);
        });
}
