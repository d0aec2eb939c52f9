#pragma once

#include "platform/settings.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "control/telegrampoller.h"

class TovSession;

// Relays between the agent sessions and one chat of a Telegram bot. It long-polls the bot while a token
// and a chat id are set and it is not paused, answers button presses and "/start", opens forum topics
// for new runs, and hands replies, approvals, question answers and launch requests to its owner through
// the on… callbacks, always on the owner's (main) thread. It acts on no session itself.
//
// Everything here is called on the main thread. The token and chat id are saved to the Keychain and the
// pause flag to the user defaults at each change, without waiting; none of them is read back.
class TelegramService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString botToken READ botToken WRITE setBotToken NOTIFY botTokenChanged)
    Q_PROPERTY(QString chatID READ chatID WRITE setChatID NOTIFY chatIDChanged)
    Q_PROPERTY(bool isPaused READ isPaused WRITE setIsPaused NOTIFY isPausedChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY configurationChanged)
    Q_PROPERTY(bool isPolling READ isPolling NOTIFY pollingChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    static inline const QString botTokenAccount = QStringLiteral("telegram_bot_token");
    static inline const QString chatIDAccount = QStringLiteral("telegram_chat_id");
    static inline const QString pausedKey = Settings::telegramPausedKey;

    using ReplyCallback = std::function<void(const QString& sessionID, const QString& reply)>;
    using AllowCallback = std::function<void(const QString& sessionID)>;
    using AnswerQuestionCallback = std::function<void(const QString& sessionID, qint64 optionIndex)>;
    using NewSessionCallback = std::function<void(const QString& prompt, qint64 topicID)>;

    // `apiBase` is the Bot API's address; `sleep` waits out the back-off delays (default: really waits).
    explicit TelegramService(const QUrl& apiBase = defaultAPIBase(), TelegramBackoffSleep sleep = {},
                             QObject* parent = nullptr);
    ~TelegramService() override; // stops polling, ending any request in flight

    static QUrl defaultAPIBase();

    QString botToken() const { return m_botToken; }
    QString chatID() const { return m_chatID; }
    bool isPaused() const { return m_isPaused; }
    // Each setter stores the value and runs its change handler, also when the value is unchanged.
    void setBotToken(const QString& token);
    void setChatID(const QString& chatID);
    void setIsPaused(bool paused);

    bool isConfigured() const { return !m_botToken.isEmpty() && !m_chatID.isEmpty(); }

    // Starts or restarts the poll loop, keeping the update offset; does nothing without a token.
    void startPolling();
    bool isPolling() const;
    // The owner's stop at shut-down (also what a change handler does when polling must end).
    void cancelPolling();

    // The highest update id seen; the next poll asks from the one after it.
    qint64 lastUpdateID() const;
    // The last failure of a sent message.
    std::optional<QString> lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }

    void setOnReply(ReplyCallback callback) { m_onReply = std::move(callback); }
    void setOnAllow(AllowCallback callback) { m_onAllow = std::move(callback); }
    void setOnAnswerQuestion(AnswerQuestionCallback callback) { m_onAnswerQuestion = std::move(callback); }
    void setOnNewSession(NewSessionCallback callback) { m_onNewSession = std::move(callback); }

    // Session id → forum topic of the served chat that belongs to that session.
    void setSessionTopics(const QMap<QString, qint64>& topics);
    QMap<QString, qint64> sessionTopics() const { return m_sessionTopics; }

    // Takes the option labels of each listed session's first question, which word the answer to a
    // question button; the polling thread reads this copy, never a session. The owner calls it with the
    // registry's list whenever that list is republished. A session not found here, or an index beyond
    // its options, is answered with "Option " and the index as written.
    void refreshQuestionLabels(const QList<TovSession*>& sessions);

Q_SIGNALS:
    void botTokenChanged();
    void chatIDChanged();
    void isPausedChanged();
    void configurationChanged();
    void pollingChanged();
    void lastErrorChanged();

private:
    void botTokenDidChange();
    void chatIDDidChange();
    void isPausedDidChange();
    void startOrCancelPolling();

    // Runs `call` on the main thread later; dropped when this service is gone by then.
    void post(std::function<void()> call);

    QString m_botToken;
    QString m_chatID;
    bool m_isPaused = false;
    QMap<QString, qint64> m_sessionTopics;
    std::optional<QString> m_lastError;

    ReplyCallback m_onReply;
    AllowCallback m_onAllow;
    AnswerQuestionCallback m_onAnswerQuestion;
    NewSessionCallback m_onNewSession;

    std::unique_ptr<TelegramPoller> m_poller;
};
