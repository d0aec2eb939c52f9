/*
 * Sends the relay's Bot API requests one at a time and blocks the calling thread until each ends.
 * Each public method builds a query or JSON body. url() joins the base, "/bot", the current token
 * and the method path, and run() sends the request and spins a local event loop until the reply
 * finishes. run() returns a Fetched holding either the body or an error text with the token
 * removed. m_inFlight and m_abandoned are the state that run() shares with the two abort methods,
 * which reach this object through that same nested loop. Only sendMessage and createForumTopic
 * decode their replies and report failures through the Inputs callbacks.
 */
#include "control/telegrambotapi.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include "control/telegramrecords.h"
#include "sessions/transcriptparser.h"

namespace {

constexpr int transferTimeoutMs = 60'000; // longer than getUpdates' 30 s hold

// Gives the body as text for log and error lines, or "?" when the bytes are not valid UTF-8.
QString bodyText(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    return decoder.hasError() ? QStringLiteral("?") : text;
}

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Builds each spelling the token can take in a URL or message and replaces each in turn. The
// spellings are the raw token, fully percent-encoded, percent-encoded except for characters a URL
// path leaves bare, and as QUrl itself encodes it in a path.
QString withoutToken(QString text, const QString& token)
{
    if (token.isEmpty())
        return text;
    const QString marker = QStringLiteral("<bot token>");
    const QString forms[] = {
        token,
        QString::fromLatin1(QUrl::toPercentEncoding(token)),
        QString::fromLatin1(QUrl::toPercentEncoding(token, "!$&'()*+,;=:@")), // as a URL path writes it
        QUrl(QStringLiteral("http://h/") + token).path(QUrl::FullyEncoded).mid(1),
    };
    for (const QString& form : forms) {
        // Spellings may coincide; once the first is replaced the later duplicate no longer
        // matches.
        if (!form.isEmpty())
            text.replace(form, marker);
    }
    return text;
}

QUrl TelegramBotAPI::defaultBase()
{
    return QUrl(QStringLiteral("https://api.telegram.org"));
}

TelegramBotAPI::TelegramBotAPI(const QUrl& base, Inputs inputs, QObject* parent)
    : QObject(parent), m_base(base), m_inputs(std::move(inputs)), m_network(new QNetworkAccessManager(this))
{
}

TelegramBotAPI::~TelegramBotAPI() = default;

// The token stands in the URL exactly as stored; a text that does not form a valid URL sends nothing.
std::optional<QUrl> TelegramBotAPI::url(const QString& methodPath, QString* token) const
{
    *token = m_inputs.botToken();
    QString base = m_base.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // StrictMode refuses characters a URL may not hold, so a token with a space or similar stray
    // character gives an invalid URL and no request. The token is still handed back through the
    // out parameter for scrubbing.
    const QUrl url(base + QStringLiteral("/bot") + *token + methodPath, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

TelegramBotAPI::Fetched TelegramBotAPI::getUpdates(qint64 offset)
{
    QString token;
    // The offset asks for updates from that id on; timeout=30 lets the server hold the request
    // open up to 30 s while none wait.
    const auto address = url(QStringLiteral("/getUpdates?offset=%1&timeout=30").arg(offset), &token);
    if (!address)
        return {};
    return run(QNetworkRequest(*address), token, std::nullopt, true);
}

TelegramBotAPI::Fetched TelegramBotAPI::post(const QString& methodPath, const QByteArray& jsonBody)
{
    QString token;
    const auto address = url(methodPath, &token);
    if (!address)
        return {};
    QNetworkRequest request(*address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return run(request, token, jsonBody, false);
}

// Sends the request and waits here for its end. A reply that carries an HTTP status counts as a reply,
// whatever the status: only the body matters. Without one, the transport failed.
TelegramBotAPI::Fetched TelegramBotAPI::run(QNetworkRequest request, const QString& token,
                                            std::optional<QByteArray> postBody, bool longPoll)
{
    // After abortAll nothing is sent. The result has requestMade true and no body, so callers log
    // it like a transport failure rather than a URL that could not be formed.
    if (m_abandoned)
        return {true, std::nullopt, QStringLiteral("Operation canceled")};
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = postBody ? m_network->post(request, *postBody) : m_network->get(request);
    m_inFlight = reply;
    m_inFlightIsLongPoll = longPoll;
    // A reply that has already finished will not emit finished again, so waiting on it would never
    // return.
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The nested loop also delivers queued calls to this object. That is how abortLongPoll and
        // abortAll run while a request waits: the abort makes the reply finish and ends the loop.
        loop.exec();
    }
    m_inFlight = nullptr;

    Fetched fetched;
    fetched.requestMade = true;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Example: a 401 reply has an error but also a status, so its body is returned for the caller
    // to decode. A timeout has no status and yields only the error text, which can quote the URL
    // and so the token.
    if (reply->error() == QNetworkReply::NoError || status.isValid())
        fetched.body = reply->readAll();
    else
        fetched.error = withoutToken(reply->errorString(), token);
    delete reply;
    return fetched;
}

void TelegramBotAPI::abortLongPoll()
{
    if (m_inFlight && m_inFlightIsLongPoll && !m_inFlight->isFinished())
        m_inFlight->abort();
}

void TelegramBotAPI::abortAll()
{
    // Set before the abort, so a handler that goes on after it fails its next request at once
    // instead of sending it.
    m_abandoned = true;
    if (m_inFlight && !m_inFlight->isFinished())
        m_inFlight->abort();
}

// Failures are logged and recorded as the last error. A body that cannot be decoded reports the
// decode error; a decoded reply with ok false or no result reports the whole body.
void TelegramBotAPI::sendMessage(const QString& text, const QString& chatID, std::optional<qint64> replyToMessageID,
                                 std::optional<qint64> topicID)
{
    QJsonObject body{{QStringLiteral("chat_id"), chatID}, {QStringLiteral("text"), text}};
    if (replyToMessageID)
        body.insert(QStringLiteral("reply_to_message_id"), *replyToMessageID);
    if (topicID)
        body.insert(QStringLiteral("message_thread_id"), *topicID);
    const Fetched fetched = post(QStringLiteral("/sendMessage"), compactJson(body));
    if (!fetched.requestMade)
        return;
    // Starts from the transport error; decode overwrites it with its own failure when a body came
    // but did not decode.
    QString error = fetched.error;
    std::optional<TelegramSendResponse> reply;
    if (fetched.body)
        reply = TelegramSendResponse::decode(*fetched.body, &error);
    if (!reply) {
        m_inputs.consoleLine(QStringLiteral("Send error: ") + error);
        m_inputs.setLastError(error);
        return;
    }
    if (reply->ok && reply->result)
        return;
    const QString replyText = bodyText(*fetched.body);
    m_inputs.consoleLine(QStringLiteral("sendMessage failed: ") + replyText);
    m_inputs.setLastError(replyText);
}

std::optional<qint64> TelegramBotAPI::createForumTopic(const QString& name)
{
    const QJsonObject body{{QStringLiteral("chat_id"), m_inputs.chatID()},
                           {QStringLiteral("name"), leftGraphemes(name, 128)}};
    const Fetched fetched = post(QStringLiteral("/createForumTopic"), compactJson(body));
    if (!fetched.requestMade)
        return std::nullopt;
    QString error = fetched.error;
    std::optional<TelegramForumTopicResponse> reply;
    if (fetched.body)
        reply = TelegramForumTopicResponse::decode(*fetched.body, &error);
    if (!reply) {
        m_inputs.consoleLine(QStringLiteral("createForumTopic error: ") + error);
        return std::nullopt;
    }
    if (reply->ok && reply->result)
        return reply->result->message_thread_id;
    m_inputs.consoleLine(QStringLiteral("createForumTopic failed: ") + bodyText(*fetched.body));
    return std::nullopt;
}

void TelegramBotAPI::answerCallbackQuery(const QString& callbackQueryID, const std::optional<QString>& text)
{
    QJsonObject body{{QStringLiteral("callback_query_id"), callbackQueryID}};
    if (text)
        body.insert(QStringLiteral("text"), *text);
    post(QStringLiteral("/answerCallbackQuery"), compactJson(body));
}

void TelegramBotAPI::editMessageReplyMarkup(const QString& chatID, qint64 messageID)
{
    // An empty inline_keyboard removes the buttons from the message, so a pressed button cannot be
    // pressed again.
    const QJsonObject body{
        {QStringLiteral("chat_id"), chatID},
        {QStringLiteral("message_id"), messageID},
        {QStringLiteral("reply_markup"), QJsonObject{{QStringLiteral("inline_keyboard"), QJsonArray()}}}};
    post(QStringLiteral("/editMessageReplyMarkup"), compactJson(body));
}
