/*
 * Runs the relay's long poll on a worker thread and turns updates into outbox calls. start()
 * creates the thread once and bumps m_generation. run() waits on m_wake until polling is active,
 * records that generation and runs pollLoop, which calls pollOnce until the generation is
 * cancelled and backs off between failures. The owner's methods change state under m_mutex and
 * post aborts to the worker's TelegramBotAPI, whose nested event loop runs them while a request
 * waits.
 */
#include "control/telegrampoller.h"

#include <QDeadlineTimer>
#include <QThread>
#include <cstdio>

#include "control/telegrambotapi.h"
#include "control/telegramrecords.h"
#include "sessions/transcriptparser.h"

namespace {

using namespace std::chrono_literals;

constexpr auto firstBackoff = 2s;
constexpr auto longestBackoff = 30s;

// Splits at the first `separator` that follows a non-empty piece, dropping empty pieces: "a::b" gives
// "a" and ":b", ":a:b" gives "a" and "b", "a:" gives "a" alone.
QStringList splitOnce(const QString& text, QChar separator)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != separator)
            continue;
        if (i > start) {
            pieces << text.mid(start, i - start);
            start = i + 1;
            // Stopping at the first separator leaves any later ones inside the second piece, so a
            // reply text may hold spaces.
            break;
        }
        start = i + 1;
    }
    if (start < text.size())
        pieces << text.mid(start);
    return pieces;
}

// A decimal integer: an optional sign, then digits only.
std::optional<qint64> decimalInteger(const QString& text)
{
    // Only a sign and ASCII digits reach toLongLong, so "12a", " 12" and "+" give none; its own
    // check still refuses values past qint64.
    const qsizetype digitsFrom = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == digitsFrom)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

TelegramPoller::TelegramPoller(const QUrl& apiBase, TelegramBackoffSleep sleep, Outbox outbox)
    : m_apiBase(apiBase), m_sleep(std::move(sleep)), m_outbox(std::move(outbox))
{
}

// Under the lock it sets m_quit and posts abortAll, so the worker leaves any request at once,
// sends no later one, wakes from any wait and leaves run() before the join.
TelegramPoller::~TelegramPoller()
{
    {
        QMutexLocker locker(&m_mutex);
        m_quit = true;
        postAbort(true);
        m_wake.wakeAll();
    }
    if (m_thread)
        m_thread->wait();
}

void TelegramPoller::setBotToken(const QString& token)
{
    QMutexLocker locker(&m_mutex);
    m_botToken = token;
}

void TelegramPoller::setChatID(const QString& chatID)
{
    QMutexLocker locker(&m_mutex);
    m_chatID = chatID;
}

void TelegramPoller::setSessionTopics(const QMap<QString, qint64>& topics)
{
    QMutexLocker locker(&m_mutex);
    m_sessionTopics = topics;
}

void TelegramPoller::setQuestionLabels(const QHash<QString, QStringList>& labels)
{
    QMutexLocker locker(&m_mutex);
    m_questionLabels = labels;
}

void TelegramPoller::start()
{
    QMutexLocker locker(&m_mutex);
    if (!m_thread) {
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->setObjectName(QStringLiteral("Telegram polling"));
        m_thread->start();
    }
    m_active = true;
    // The new generation cancels the running pollLoop. Its getUpdates is aborted, and a new loop
    // begins with the new settings but the same m_lastUpdateID.
    ++m_generation;
    postAbort(false);
    m_wake.wakeAll();
}

void TelegramPoller::stop()
{
    QMutexLocker locker(&m_mutex);
    if (!m_active)
        return;
    m_active = false;
    ++m_generation;
    postAbort(false);
    m_wake.wakeAll();
}

bool TelegramPoller::isPolling() const
{
    QMutexLocker locker(&m_mutex);
    return m_active;
}

QString TelegramPoller::botToken() const
{
    QMutexLocker locker(&m_mutex);
    return m_botToken;
}

QString TelegramPoller::chatID() const
{
    QMutexLocker locker(&m_mutex);
    return m_chatID;
}

// A generation is cancelled by quitting, by stop, or by any later start or stop that bumped
// m_generation.
bool TelegramPoller::isCancelled(quint64 generation) const
{
    return m_quit || !m_active || m_generation != generation;
}

// Reaches the worker through its event queue; the worker acts on it inside the wait for a request. An
// abort that arrives once a newer poll has begun leaves that poll alone.
void TelegramPoller::postAbort(bool everything)
{
    if (!m_api)
        return;
    TelegramBotAPI* api = m_api;
    QMetaObject::invokeMethod(
        api,
        [this, api, everything] {
            if (everything) {
                api->abortAll();
                return;
            }
            // The check is made when the call is delivered, against m_runningGeneration as it then
            // stands. If a newer loop has begun, that generation is current and its getUpdates is
            // left running.
            QMutexLocker locker(&m_mutex);
            const bool cancelled = isCancelled(m_runningGeneration);
            locker.unlock();
            if (cancelled)
                api->abortLongPoll();
        },
        Qt::QueuedConnection);
}

bool TelegramPoller::waitUnlessCancelled(quint64 generation, std::chrono::milliseconds delay)
{
    QMutexLocker locker(&m_mutex);
    // The deadline is fixed once, so wakes that do not cancel do not stretch the total wait.
    QDeadlineTimer deadline(delay);
    while (!isCancelled(generation)) {
        if (!m_wake.wait(&m_mutex, deadline))
            return isCancelled(generation);
    }
    return true;
}

void TelegramPoller::consoleLine(const QString& line) const
{
    const QByteArray text =
        withoutToken(QStringLiteral("[Tov Telegram] ") + line, botToken()).toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void TelegramPoller::run()
{
    // Built on the worker thread, so its network manager and every reply belong to this thread and
    // its nested loops.
    TelegramBotAPI api(m_apiBase,
                       {[this] { return botToken(); }, [this] { return chatID(); },
                        [this](const QString& line) { consoleLine(line); },
                        [this](const QString& error) {
                            if (m_outbox.lastError)
                                m_outbox.lastError(withoutToken(error, botToken()));
                        }});
    QMutexLocker locker(&m_mutex);
    m_api = &api;
    for (;;) {
        while (!m_quit && !m_active)
            m_wake.wait(&m_mutex);
        if (m_quit)
            break;
        m_runningGeneration = m_generation;
        locker.unlock();
        pollLoop(m_runningGeneration);
        locker.relock();
    }
    // Cleared while the lock is still held and before the API is destroyed, so postAbort never
    // posts to an API being torn down.
    m_api = nullptr;
}

void TelegramPoller::pollLoop(quint64 generation)
{
    std::chrono::milliseconds backoff{0};
    for (;;) {
        {
            QMutexLocker locker(&m_mutex);
            if (isCancelled(generation))
                return;
        }
        if (pollOnce(generation)) {
            backoff = {};
            continue;
        }
        {
            // A sleep that would end at once: the poll was cancelled.
            QMutexLocker locker(&m_mutex);
            // Checked again so that a failure caused by an abort ends the loop instead of starting
            // a back-off sleep.
            if (isCancelled(generation))
                return;
        }
        // Back-off runs 2, 4, 8, 16 s, then 30 s for each further failure: doubling 16 s gives 32
        // s, which is capped. A success resets it to 2 s.
        const std::chrono::milliseconds delay =
            backoff == backoff.zero() ? firstBackoff : std::min<std::chrono::milliseconds>(2 * backoff, longestBackoff);
        const auto wait = [this, generation](std::chrono::milliseconds time) {
            return waitUnlessCancelled(generation, time);
        };
        // A custom sleep gets the wait function and may call it or not; either way the delay
        // counts as the back-off.
        if (m_sleep)
            m_sleep(delay, wait);
        else
            wait(delay);
        backoff = delay;
    }
}

bool TelegramPoller::pollOnce(quint64 generation)
{
    if (botToken().isEmpty())
        return false;
    // Asks only for updates after the last one handled; an offset of 1 is asked for before any
    // update has been seen.
    const TelegramBotAPI::Fetched fetched = m_api->getUpdates(m_lastUpdateID.load() + 1);
    if (!fetched.requestMade)
        return false;
    QString error = fetched.error;
    std::optional<TelegramResponse> response;
    if (fetched.body)
        response = TelegramResponse::decode(*fetched.body, &error);
    if (!response) {
        // A cancelled poll's failure, such as a restart's aborted getUpdates, is not logged.
        bool cancelled;
        {
            QMutexLocker locker(&m_mutex);
            cancelled = isCancelled(generation);
        }
        if (!cancelled)
            consoleLine(QStringLiteral("Poll error: ") + error);
        return false;
    }
    // Every update of the reply is handled, and the offset moves past it before its handling begins:
    // nothing that happens while handling it makes it come again.
    for (const TelegramUpdate& update : std::as_const(response->result)) {
        m_lastUpdateID.store(std::max(m_lastUpdateID.load(), update.update_id));
        handle(update);
    }
    return true;
}

void TelegramPoller::handle(const TelegramUpdate& update)
{
    if (update.callback_query && update.callback_query->data)
        handleButtonPress(*update.callback_query);
    else if (update.message)
        handleMessage(*update.message);
}

void TelegramPoller::handleButtonPress(const TelegramCallbackQuery& query)
{
    if (!query.message)
        return;
    const QString chat = QString::number(query.message->chat.id);
    if (chat != chatID())
        return;
    const QString& data = *query.data;

    if (data.startsWith(QLatin1String("answer:"))) {
        // Example: "answer:abc:2" gives "abc" and "2", and the label is
        // m_questionLabels["abc"][2], or "Option 2" when that index is missing.
        const QStringList pieces = splitOnce(data.mid(7), QLatin1Char(':'));
        if (pieces.size() != 2)
            return;
        const QString& sessionID = pieces.at(0);
        const std::optional<qint64> index = decimalInteger(pieces.at(1));
        QString label = QStringLiteral("Option ") + pieces.at(1);
        // A piece that is not a decimal integer still gets its press answered and the buttons
        // removed, but nothing goes to the outbox.
        if (index) {
            QMutexLocker locker(&m_mutex);
            const QStringList labels = m_questionLabels.value(sessionID);
            if (*index >= 0 && *index < labels.size())
                label = labels.at(*index);
        }
        m_api->answerCallbackQuery(query.id, QStringLiteral("Answered: ") + label);
        m_api->editMessageReplyMarkup(chat, query.message->message_id);
        if (index && m_outbox.answerQuestion)
            m_outbox.answerQuestion(sessionID, *index);
        return;
    }

    const bool allowed = data.startsWith(QLatin1String("allow:"));
    m_api->answerCallbackQuery(query.id, allowed ? QStringLiteral("\u2705 Allowed") : QStringLiteral("\u274C Denied"));
    m_api->editMessageReplyMarkup(chat, query.message->message_id);
    if (allowed && m_outbox.allow)
        m_outbox.allow(data.mid(6));
}

void TelegramPoller::handleMessage(const TelegramMessage& message)
{
    if (!message.text)
        return;
    const QString& text = *message.text;
    const QString chat = QString::number(message.chat.id);

    // /start is answered in any chat, so the chat id it prints can be learned before one is
    // configured.
    if (text.startsWith(QLatin1String("/start"))) {
        m_api->sendMessage(QStringLiteral("Tovarine connected.\n\nYour chat ID: ") + chat
                               + QStringLiteral("\n\nPaste this into Tovarine Settings > Telegram > Chat ID."),
                           chat, message.message_id, message.message_thread_id);
        return;
    }
    QMap<QString, qint64> topics;
    {
        QMutexLocker locker(&m_mutex);
        if (chat != m_chatID)
            return;
        // The topic map is copied so the lock is not held while outbox functions and requests run.
        topics = m_sessionTopics;
    }

    if (message.message_thread_id) {
        for (auto it = topics.cbegin(); it != topics.cend(); ++it) {
            if (it.value() == *message.message_thread_id) {
                if (m_outbox.reply)
                    m_outbox.reply(it.key(), text);
                return;
            }
        }
    }

    // "<prefix> <text>" replies when the prefix begins some session's id. The outbox gets the
    // prefix as typed, not the full id.
    const QStringList words = splitOnce(text, QLatin1Char(' '));
    if (words.size() == 2) {
        for (auto it = topics.cbegin(); it != topics.cend(); ++it) {
            if (it.key().startsWith(words.at(0))) {
                if (m_outbox.reply)
                    m_outbox.reply(words.at(0), words.at(1));
                return;
            }
        }
    }

    if (text.startsWith(QLatin1String("/claude ")) || text.startsWith(QLatin1String("/run "))) {
        // Both prefixes end with a space, so the prompt is everything after the space that ends
        // the command.
        const QString prompt = text.mid(text.indexOf(QLatin1Char(' ')) + 1);
        if (prompt.isEmpty())
            return;
        std::optional<qint64> topic = message.message_thread_id;
        if (!topic)
            topic = m_api->createForumTopic(leftGraphemes(prompt, 64));
        if (topic && m_outbox.newSession)
            m_outbox.newSession(prompt, *topic);
    }
}
