/*
 * Wraps a TelegramPoller, whose worker thread polls the bot, and carries its events back to the
 * main thread. The constructor gives the poller an outbox of five functions. Each queues a call
 * onto this object's thread, and the owner's callback is looked up only there. Each setter stores
 * its value, passes the token or chat id on to the poller, emits the property signals, persists
 * the value and then runs startOrCancelPolling, which keeps the loop running only while the
 * service is configured and not paused. Session topics and question labels are copied into the
 * poller, so the worker never touches a session.
 */
#include "control/telegramservice.h"

#include "control/telegrambotapi.h"
#include "platform/keychainhelper.h"
#include "platform/defaults.h"
#include "sessions/tovsession.h"

TelegramService::TelegramService(const QUrl& apiBase, TelegramBackoffSleep sleep, QObject* parent)
    : QObject(parent)
{
    // The worker calls these on its own thread; each hops to the main thread, where the callback installed
    // at that moment (if any) is called.
    TelegramPoller::Outbox outbox{
        [this](const QString& sessionID, const QString& reply) {
            // The member is read when the queued call runs, not when the worker posts it, so a
            // callback installed in between is the one called; with none installed the event is
            // dropped.
            post([this, sessionID, reply] {
                if (m_onReply)
                    m_onReply(sessionID, reply);
            });
        },
        [this](const QString& sessionID) {
            post([this, sessionID] {
                if (m_onAllow)
                    m_onAllow(sessionID);
            });
        },
        [this](const QString& sessionID, qint64 optionIndex) {
            post([this, sessionID, optionIndex] {
                if (m_onAnswerQuestion)
                    m_onAnswerQuestion(sessionID, optionIndex);
            });
        },
        [this](const QString& prompt, qint64 topicID) {
            post([this, prompt, topicID] {
                if (m_onNewSession)
                    m_onNewSession(prompt, topicID);
            });
        },
        [this](const QString& error) {
            // Errors need no callback: the text is kept for lastError/lastErrorText and announced
            // through the signal.
            post([this, error] {
                m_lastError = error;
                Q_EMIT lastErrorChanged();
            });
        },
    };
    // Every setter and query below calls into m_poller, so it must exist before any of them runs;
    // the outbox is moved into it.
    m_poller = std::make_unique<TelegramPoller>(apiBase, std::move(sleep), std::move(outbox));
}

// The worker ends before the object does, so nothing it posts can reach a destroyed service; what it
// posted and is still queued is dropped with the object.
TelegramService::~TelegramService()
{
    m_poller.reset();
}

QUrl TelegramService::defaultAPIBase()
{
    return TelegramBotAPI::defaultBase();
}

void TelegramService::post(std::function<void()> call)
{
    // The worker can call this, because a queued invokeMethod only posts an event; the functor
    // then runs in the thread this object lives in.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void TelegramService::setBotToken(const QString& token)
{
    m_botToken = token;
    // The poller gets the new token before the change handler runs, so a restart in
    // startOrCancelPolling already polls with it.
    m_poller->setBotToken(token);
    Q_EMIT botTokenChanged();
    Q_EMIT configurationChanged();
    botTokenDidChange();
}

void TelegramService::setChatID(const QString& chatID)
{
    m_chatID = chatID;
    m_poller->setChatID(chatID);
    Q_EMIT chatIDChanged();
    Q_EMIT configurationChanged();
    chatIDDidChange();
}

void TelegramService::setIsPaused(bool paused)
{
    m_isPaused = paused;
    Q_EMIT isPausedChanged();
    isPausedDidChange();
}

void TelegramService::botTokenDidChange()
{
    KeychainHelper::saveInBackground(botTokenAccount, m_botToken);
    startOrCancelPolling();
}

void TelegramService::chatIDDidChange()
{
    KeychainHelper::saveInBackground(chatIDAccount, m_chatID);
    startOrCancelPolling();
}

void TelegramService::isPausedDidChange()
{
    Defaults::standard().setValue(pausedKey, m_isPaused);
    startOrCancelPolling();
}

void TelegramService::startOrCancelPolling()
{
    // Example: with a token set but the chat id empty, isConfigured is false, so polling is
    // cancelled even when not paused.
    if (isConfigured() && !m_isPaused)
        startPolling();
    else
        cancelPolling();
}

void TelegramService::startPolling()
{
    // startPolling is public, so it repeats the token check that isConfigured already makes for
    // the change handlers.
    if (m_botToken.isEmpty())
        return;
    // pollingChanged fires only on a change from stopped to running; restarting a running loop
    // emits nothing.
    const bool wasPolling = m_poller->isPolling();
    m_poller->start();
    if (!wasPolling)
        Q_EMIT pollingChanged();
}

bool TelegramService::isPolling() const
{
    return m_poller->isPolling();
}

void TelegramService::cancelPolling()
{
    // Cancelling a stopped poller neither stops it again nor signals, so repeated cancels emit
    // pollingChanged once.
    if (!m_poller->isPolling())
        return;
    m_poller->stop();
    Q_EMIT pollingChanged();
}

qint64 TelegramService::lastUpdateID() const
{
    return m_poller->lastUpdateID();
}

void TelegramService::setSessionTopics(const QMap<QString, qint64>& topics)
{
    m_sessionTopics = topics;
    // The service keeps its own copy for sessionTopics(); the poller gets a separate one.
    m_poller->setSessionTopics(topics);
}

void TelegramService::refreshQuestionLabels(const QList<TovSession*>& sessions)
{
    QHash<QString, QStringList> labels;
    for (const TovSession* session : sessions) {
        // A lookup by id finds the first session listed with it.
        if (!session || labels.contains(session->id()))
            continue;
        const auto& questions = session->questions();
        // A session with no questions, an empty list, or a first question without options gets no
        // entry.
        if (!questions || questions->isEmpty() || !questions->first().options)
            continue;
        QStringList optionLabels;
        for (const HookEvent::QuestionOption& option : *questions->first().options)
            optionLabels << option.label;
        labels.insert(session->id(), optionLabels);
    }
    // The whole map replaces the poller's previous one, so a session missing from this list loses
    // its labels.
    m_poller->setQuestionLabels(labels);
}
