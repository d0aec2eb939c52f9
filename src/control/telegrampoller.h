#pragma once

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWaitCondition>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QThread;
class TelegramBotAPI;
struct TelegramUpdate;
struct TelegramCallbackQuery;
struct TelegramMessage;

// Waits out one back-off delay. It calls `waitUnlessCancelled` with the time to wait; that returns true
// when polling was cancelled or restarted before the time was up. The default waits the delay itself;
// tests pass their own to see the delays without waiting them.
using TelegramBackoffSleep = std::function<void(
    std::chrono::milliseconds delay, const std::function<bool(std::chrono::milliseconds)>& waitUnlessCancelled)>;

// The Telegram relay's long poll: one worker thread with its own event loop and network access, owning
// the update offset. The owner's thread sets the configuration, starts, restarts and stops it; the
// worker reads copies of the token, chat id, topic map and question labels taken under one lock, never
// waits for the owner's thread, and reports only through the outbox, whose functions it calls on the
// worker thread (the owner posts them on to its own thread).
//
// A restart aborts the getUpdates in flight and wakes a back-off sleep; the worker then carries on with
// the same offset, so an update being handled runs to its end and none is handled twice.
class TelegramPoller
{
public:
    struct Outbox {
        std::function<void(const QString& sessionID, const QString& reply)> reply;
        std::function<void(const QString& sessionID)> allow;
        std::function<void(const QString& sessionID, qint64 optionIndex)> answerQuestion;
        std::function<void(const QString& prompt, qint64 topicID)> newSession;
        std::function<void(const QString& error)> lastError;
    };

    TelegramPoller(const QUrl& apiBase, TelegramBackoffSleep sleep, Outbox outbox);
    ~TelegramPoller(); // stops and joins the worker, ending any request in flight

    void setBotToken(const QString& token);
    void setChatID(const QString& chatID);
    void setSessionTopics(const QMap<QString, qint64>& topics);
    // Each session's first question's option labels, by session id, for the answers to question buttons.
    void setQuestionLabels(const QHash<QString, QStringList>& labels);

    void start(); // starts, or restarts with the same offset
    void stop();
    bool isPolling() const;

    qint64 lastUpdateID() const { return m_lastUpdateID.load(); }

private:
    void run();
    void pollLoop(quint64 generation);
    bool pollOnce(quint64 generation);
    void handle(const TelegramUpdate& update);
    void handleButtonPress(const TelegramCallbackQuery& query);
    void handleMessage(const TelegramMessage& message);
    bool isCancelled(quint64 generation) const; // with m_mutex held
    bool waitUnlessCancelled(quint64 generation, std::chrono::milliseconds delay);
    void postAbort(bool everything);            // with m_mutex held
    void consoleLine(const QString& line) const;

    QString botToken() const;
    QString chatID() const;

    const QUrl m_apiBase;
    const TelegramBackoffSleep m_sleep;
    const Outbox m_outbox;

    mutable QMutex m_mutex; // guards everything below it up to m_thread
    QWaitCondition m_wake;
    QString m_botToken;
    QString m_chatID;
    QMap<QString, qint64> m_sessionTopics;
    QHash<QString, QStringList> m_questionLabels;
    bool m_active = false;
    bool m_quit = false;
    quint64 m_generation = 0;
    quint64 m_runningGeneration = 0; // the generation the worker polls for
    TelegramBotAPI* m_api = nullptr; // the worker's, while it runs

    std::unique_ptr<QThread> m_thread;
    std::atomic<qint64> m_lastUpdateID{0}; // written by the worker only
};
