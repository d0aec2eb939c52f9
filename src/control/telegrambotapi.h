#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The five Bot API requests of the Telegram relay. Lives on the polling thread: each call sends its
// request and waits for it in a local event loop there, so the caller goes on only once it has ended.
// Every request gives up after 60 s without data. Nothing here writes the bot token anywhere but into
// the request URL.
class TelegramBotAPI : public QObject
{
    Q_OBJECT

public:
    struct Inputs {
        std::function<QString()> botToken; // read when each request is built
        std::function<QString()> chatID;
        std::function<void(const QString&)> consoleLine;   // without the "[Tov Telegram] " tag
        std::function<void(const QString&)> setLastError;
    };

    static QUrl defaultBase();

    TelegramBotAPI(const QUrl& base, Inputs inputs, QObject* parent = nullptr);
    ~TelegramBotAPI() override;

    struct Fetched {
        bool requestMade = false;      // false: the URL could not be formed
        std::optional<QByteArray> body; // the reply body, or none when the transport failed
        QString error;                  // the transport's error, token removed
    };
    // getUpdates from `offset`, holding up to 30 s while no update waits. Decoding is the caller's.
    Fetched getUpdates(qint64 offset);

    void sendMessage(const QString& text, const QString& chatID, std::optional<qint64> replyToMessageID = {},
                     std::optional<qint64> topicID = {});
    std::optional<qint64> createForumTopic(const QString& name);
    void answerCallbackQuery(const QString& callbackQueryID, const std::optional<QString>& text = {});
    void editMessageReplyMarkup(const QString& chatID, qint64 messageID);

    // Ends the getUpdates in flight, if any, as a failure. Called on this object's thread.
    void abortLongPoll();
    // Ends whatever request is in flight, and fails every later one without sending it.
    void abortAll();

private:
    std::optional<QUrl> url(const QString& methodPath, QString* token) const;
    Fetched post(const QString& methodPath, const QByteArray& jsonBody);
    Fetched run(QNetworkRequest request, const QString& token, std::optional<QByteArray> postBody, bool longPoll);

    QUrl m_base;
    Inputs m_inputs;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_inFlight;
    bool m_inFlightIsLongPoll = false;
    bool m_abandoned = false;
};

// `text` with every form of `token` that a URL or an error text can hold replaced by "<bot token>".
QString withoutToken(QString text, const QString& token);

