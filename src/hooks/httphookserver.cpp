/*
 * Receives hook events over HTTP on a local TCP port, served by two threads running one asio
 * context, and hands them to the main thread. Each accepted connection from this process's own
 * user becomes an Exchange, which gathers request bytes under a deadline, a cap on waiting
 * connections and a server-wide cap on buffered bytes. A finished request is routed, decoded and
 * checked, then queued as a Delivery under a mutex; the main thread takes the queue in batches,
 * runs the callbacks between batch begin and end, and only then answers. After a failure the
 * listener is started again once restartDelay has passed, unless stop was called.
 */
#include "hooks/httphookserver.h"

#include "core/debuglog.h"
#include "core/sessionid.h"
#include "hooks/httprequestparser.h"
#include "platform/tcplistener.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <asio/steady_timer.hpp>

#include <unistd.h>

namespace {

// The most one read hands over; the header and body limits themselves are kept by the parser.
constexpr std::size_t kReceiveMaximum = 65536;
constexpr int kIoThreads = 2;

const QString kOk = QStringLiteral("200 OK");
const QString kEmptyBody = QStringLiteral("{}");
// The answer that allows an AskUserQuestion tool use without asking the owner.
const QString kAllowAskUserQuestion = QStringLiteral(
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})");

// Runs `work` on the main thread, after everything posted there before it.
template <typename Work>
void onMainThread(Work work)
{
    // A queued call on the application object runs in the main thread's event loop, also when
    // called from an IO thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

// One connection whose request is still arriving.
struct HTTPHookServer::Exchange {
    // The deadline timer runs on the connection's strand, so its expiry and the receive handlers
    // of that connection are not run at the same time.
    Exchange(std::shared_ptr<TcpConnection> connection, const Limits& limits, quint16 listeningPort,
             std::shared_ptr<std::atomic<qsizetype>> serverBufferedBytes)
        : connection(std::move(connection)),
          request(limits.maximumHeaderSize, limits.maximumBodySize),
          deadline(this->connection->strand()),
          listeningPort(listeningPort),
          serverBufferedBytes(std::move(serverBufferedBytes))
    {
    }
    // Gives this exchange's bytes back to the shared counter, so a closed or finished connection
    // no longer counts against maximumBufferedBytes.
    ~Exchange() { serverBufferedBytes->fetch_sub(bufferedBytes); }

    // Counts `size` more bytes against the server's bound, unless that would pass it.
    bool reserve(qsizetype size, qsizetype maximum)
    {
        // On failure compare_exchange_weak reloads `buffered`, so the bound is checked again
        // against the current total. With a maximum of 100 and 90 buffered, 20 more bytes are
        // refused and 10 are accepted, leaving 100.
        qsizetype buffered = serverBufferedBytes->load();
        do {
            if (buffered + size > maximum)
                return false;
        } while (!serverBufferedBytes->compare_exchange_weak(buffered, buffered + size));
        bufferedBytes += size;
        return true;
    }

    std::shared_ptr<TcpConnection> connection;
    HttpRequestParser request;
    asio::steady_timer deadline;
    const quint16 listeningPort;
    // Shared with the server and with every other exchange.
    const std::shared_ptr<std::atomic<qsizetype>> serverBufferedBytes;
    qsizetype bufferedBytes = 0;  // this exchange's share of them
    // Guarded by the server's waiting mutex: whether the exchange is still in the waiting list.
    bool waiting = true;
    // Valid only while `waiting` is true; leaveWaiting erases the entry through it.
    std::list<std::weak_ptr<Exchange>>::iterator position;
};

HTTPHookServer::HTTPHookServer(quint16 port, Limits limits, QObject* parent)
    : QObject(parent),
      m_port(port),
      m_limits(limits),
      m_context(std::make_shared<IoContext>()),
      m_work(asio::make_work_guard(*m_context)),
      m_ownUser(::geteuid()),
      m_peerOwner([](const TcpConnection& connection) { return connection.peerOwner(); })
{
    // The work guard keeps run() from returning while nothing is pending.
    for (int i = 0; i < kIoThreads; ++i)
        m_threads.emplace_back([context = m_context] { context->run(); });
}

HTTPHookServer::~HTTPHookServer()
{
    if (m_listener)
        m_listener->cancel();
    m_listener.reset();
    stopIoThreads();
}

void HTTPHookServer::stopIoThreads()
{
    if (m_threads.empty())
        return;
    // Dropping the guard and stopping the context makes run() return in both threads, so the joins
    // end.
    m_work.reset();
    m_context->stop();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    // Carry out what was already asked for (closing cancelled connections) without waiting for anything,
    // then drop the operations still pending, and what they hold.
    m_context->restart();
    m_context->poll();
    m_context->shutdown();
}

void HTTPHookServer::start()
{
    // Cleared so that a later failure of this listener is retried.
    m_stopped = false;
    // After stop the old listener is only in m_retired; the weak pointer is empty once it is gone.
    std::shared_ptr<TcpListener> previous = m_listener ? m_listener : m_retired.lock();
    if (m_listener) {
        m_listener->cancel();
        m_listener.reset();
    }

    auto listener = TcpListener::create(m_context, m_port); // throws std::system_error
    TcpListener* raw = listener.get();
    // Each exchange is given the port its listener reports, which routing checks the request
    // against.
    listener->setNewConnectionHandler([this, raw](std::shared_ptr<TcpConnection> connection) {
        handleConnection(std::move(connection), raw->port());
    });
    // Called on an IO thread: only the state and the error text cross to the main thread, and a
    // listener destroyed meanwhile drops its report.
    listener->setStateHandler([this, weak = std::weak_ptr<TcpListener>(listener)](TcpListener::State state,
                                                                                  std::error_code error) {
        const QString description = QString::fromStdString(error.message());
        QMetaObject::invokeMethod(
            this,
            [this, weak, state, description] {
                if (auto listener = weak.lock())
                    handleListenerState(listener, int(state), description);
            },
            Qt::QueuedConnection);
    });
    m_listener = listener;
    // With a previous listener, the new one is started from that listener's afterCancel callback
    // rather than at once.
    if (previous)
        previous->afterCancel([listener] { listener->start(); });
    else
        listener->start();
}

void HTTPHookServer::stop()
{
    m_stopped = true;
    if (m_listener) {
        m_listener->cancel();
        // A weak pointer, so a later start can wait on the old listener without keeping it alive.
        m_retired = m_listener;
        m_listener.reset();
    }
    setRunning(false);
    debugLog(QStringLiteral("HTTPHookServer: stopped"));
}

quint16 HTTPHookServer::listeningPort() const
{
    // Zero while there is no listener or it is not ready yet.
    return m_listener && m_listener->state() == TcpListener::State::ready ? m_listener->port() : 0;
}

void HTTPHookServer::handleListenerState(const std::shared_ptr<TcpListener>& listener, int state,
                                         const QString& error)
{
    // A report from a listener that was replaced or stopped since concerns nobody.
    if (listener != m_listener)
        return;
    // The state crossed the queued call as an int.
    switch (TcpListener::State(state)) {
    case TcpListener::State::ready:
        setRunning(true);
        debugLog(QStringLiteral("HTTPHookServer: listening on port ") + QString::number(listener->port()));
        break;
    case TcpListener::State::failed:
        setRunning(false);
        // A failed listener is retired like a stopped one, so the restart waits on its
        // cancellation.
        listener->cancel();
        m_retired = listener;
        m_listener.reset();
        if (m_stopped)
            break;
        debugLog(QStringLiteral("HTTPHookServer: failed: ") + error + QStringLiteral(" — retrying in ")
                 + QString::number(m_limits.restartDelay.count() / 1000.0) + QStringLiteral("s"));
        // With `this` as context, the retry is dropped if the server is destroyed first.
        QTimer::singleShot(m_limits.restartDelay, this, [this] {
            // A start since the failure has already put a listener in place.
            if (m_stopped || m_listener)
                return;
            // This runs from the event loop, where an exception from start must not escape.
            try {
                start();
            } catch (const std::exception&) {
            }
        });
        break;
    case TcpListener::State::setup:
    case TcpListener::State::cancelled:
        break;
    }
}

bool HTTPHookServer::admits(const TcpConnection& connection)
{
    // A socket with no owner gives nullopt, which never equals m_ownUser, so it is refused.
    const std::optional<uid_t> owner = m_peerOwner(connection);
    if (owner == m_ownUser)
        return true;
    // A peer that keeps trying is told of once, not at every connection.
    {
        std::lock_guard lock(m_refusedMutex);
        // Each refused owner, nullopt included, stays in the set for the server's lifetime; insert
        // returns false for one logged already.
        if (!m_refusedOwners.insert(owner).second)
            return false;
    }
    debugLog(owner ? QStringLiteral("HTTPHookServer: refused connections from user ") + QString::number(*owner)
                   : QStringLiteral("HTTPHookServer: refused connections from a socket no process holds"));
    return false;
}

void HTTPHookServer::handleConnection(std::shared_ptr<TcpConnection> connection, quint16 listeningPort)
{
    // Another user on this machine can reach 127.0.0.1 too: nothing it sends is read.
    if (!admits(*connection)) {
        // The connection is closed without anything being read from it.
        connection->cancel();
        return;
    }
    auto exchange = std::make_shared<Exchange>(std::move(connection), m_limits, listeningPort, m_bufferedBytes);
    // Peers that connect and never finish their request must not lock the hook script out: past the
    // limit, the one that has waited longest makes room.
    std::shared_ptr<Exchange> evicted;
    {
        std::lock_guard lock(m_waitingMutex);
        // With a limit of 2 and two waiting, the front entry is popped and the new one appended;
        // entries whose exchange already ended are just popped.
        while (int(m_waiting.size()) >= m_limits.maximumWaitingConnections && !m_waiting.empty()) {
            if (auto oldest = m_waiting.front().lock()) {
                oldest->waiting = false;
                evicted = std::move(oldest);
            }
            m_waiting.pop_front();
        }
        exchange->position = m_waiting.insert(m_waiting.end(), exchange);
    }
    // Cancelled outside the lock; the evicted exchange was already marked as not waiting.
    if (evicted)
        evicted->connection->cancel();

    exchange->deadline.expires_after(m_limits.requestDeadline);
    // The handler holds only a weak pointer, so the timer does not keep the exchange alive; a
    // cancelled timer reports an error and does nothing.
    exchange->deadline.async_wait([this, weak = std::weak_ptr<Exchange>(exchange)](std::error_code error) {
        if (error)
            return;
        // Deadline, eviction and a finished request all go through leaveWaiting: only the one that
        // clears `waiting` acts on the exchange.
        if (auto exchange = weak.lock(); exchange && leaveWaiting(exchange))
            exchange->connection->cancel();
    });
    receiveLoop(std::move(exchange));
}

bool HTTPHookServer::leaveWaiting(const std::shared_ptr<Exchange>& exchange)
{
    std::lock_guard lock(m_waitingMutex);
    if (!exchange->waiting)
        return false;
    exchange->waiting = false;
    m_waiting.erase(exchange->position);
    return true;
}

void HTTPHookServer::receiveLoop(std::shared_ptr<Exchange> exchange)
{
    TcpConnection& connection = *exchange->connection;
    // The handler owns the exchange, keeping it alive across the read; the next read is asked for
    // from inside the handler.
    connection.receive(1, kReceiveMaximum, [this, exchange = std::move(exchange)](QByteArray data, bool isComplete,
                                                                                   std::error_code error) mutable {
        // Bytes that do not fit the server's bound are not appended to the request.
        if (!exchange->reserve(data.size(), m_limits.maximumBufferedBytes)) {
            // Requests of other connections fill the server's bound: this one is turned away.
            if (leaveWaiting(exchange)) {
                exchange->deadline.cancel();
                sendResponse(exchange->connection, QStringLiteral("503 Service Unavailable"),
                             QStringLiteral(R"({"error":"busy"})"));
            }
            return;
        }
        const auto progress = exchange->request.append(data);
        // Reading goes on only while the request is incomplete, the peer has not finished and no
        // error came.
        if (progress == HttpRequestParser::Progress::incomplete && !isComplete && !error) {
            receiveLoop(std::move(exchange));
            return;
        }
        // Closed for waiting too long, or to make room: the request is not handled.
        if (!leaveWaiting(exchange))
            return;
        exchange->deadline.cancel();
        if (progress == HttpRequestParser::Progress::tooLarge)
            sendResponse(exchange->connection, QStringLiteral("413 Payload Too Large"),
                         QStringLiteral(R"({"error":"too large"})"));
        else
            handleRequest(exchange->request.buffer(), exchange->connection, exchange->listeningPort);
    });
}

void HTTPHookServer::handleRequest(const QByteArray& buffer, const std::shared_ptr<TcpConnection>& connection,
                                   quint16 listeningPort)
{
    using Kind = HttpRequestParser::Route::Kind;
    const HttpRequestParser::Route route = HttpRequestParser::route(buffer, listeningPort);
    switch (route.kind) {
    case Kind::badRequest:
        sendResponse(connection, QStringLiteral("400 Bad Request"), QStringLiteral(R"({"error":"bad request"})"));
        return;
    case Kind::noBody:
        sendResponse(connection, QStringLiteral("400 Bad Request"), QStringLiteral(R"({"error":"no body"})"));
        return;
    case Kind::forbidden:
        debugLog(QStringLiteral("HTTPHookServer: refused request with ") + route.refusal);
        sendResponse(connection, QStringLiteral("403 Forbidden"), QStringLiteral(R"({"error":"forbidden"})"));
        return;
    case Kind::health:
        sendResponse(connection, kOk, QStringLiteral(R"({"status":"ok"})"));
        return;
    case Kind::notFound:
        sendResponse(connection, QStringLiteral("404 Not Found"), QStringLiteral(R"({"error":"not found"})"));
        return;
    case Kind::hook:
        break;
    }

    QString error;
    // A body that does not decode is answered 200 with an empty object, not an error status.
    const std::optional<HookEvent> event = HookEvent::decode(route.body, &error);
    if (!event) {
        debugLog(QStringLiteral("HTTPHookServer: failed to decode JSON: ") + error);
        sendResponse(connection, kOk, kEmptyBody);
        return;
    }
    // The id reaches "claude --resume" and file names: one not in the agent's form is not an event of its.
    if (!isAgentSessionID(event->sessionID)) {
        debugLog(QStringLiteral("HTTPHookServer: refused session id ") + loggedValue(event->sessionID));
        sendResponse(connection, kOk, kEmptyBody);
        return;
    }
    debugLog(QStringLiteral("HTTPHookServer: received ") + rawValue(event->effectiveType())
             + QStringLiteral(" for session ") + event->sessionID);

    // By default the empty object is sent on the same connection once the event is applied.
    Delivery delivery{*event, nullptr, connection, kEmptyBody};
    if (event->effectiveType() == HookEventType::permissionRequest) {
        if (event->toolName == QStringLiteral("AskUserQuestion")) {
            // The user answers the question itself in the terminal; the tool use is allowed.
            delivery.answerBody = kAllowAskUserQuestion;
        } else if (m_onPermissionRequest) {
            // Held open: the owner has the request before its event reaches the event handler.
            delivery.heldConnection = connection;
            // The held connection is answered by the permission callback's owner, not by
            // handOverDeliveries.
            delivery.answerConnection = nullptr;
        }
    }
    deliver(std::move(delivery));
}

void HTTPHookServer::deliver(Delivery delivery)
{
    // With no event handler and nothing held, the answer is sent at once on the IO thread.
    if (!m_onEventReceived && !delivery.heldConnection) {
        // Nobody applies the event: only the answer is left to give.
        sendResponse(delivery.answerConnection, kOk, delivery.answerBody);
        return;
    }
    bool post = false;
    {
        std::lock_guard lock(m_deliveryMutex);
        m_deliveries.push_back(std::move(delivery));
        // Only the first delivery since the last handover posts; later ones join the same pending
        // batch.
        post = !m_deliveryPosted;
        m_deliveryPosted = true;
    }
    if (post) {
        // A server destroyed before the call runs leaves it doing nothing.
        onMainThread([server = QPointer<HTTPHookServer>(this)] {
            if (server)
                server->handOverDeliveries();
        });
    }
}

void HTTPHookServer::handOverDeliveries()
{
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lock(m_deliveryMutex);
        // The swap empties the queue under the lock; the callbacks run without it, so IO threads
        // can queue more meanwhile.
        deliveries.swap(m_deliveries);
        m_deliveryPosted = false;
    }
    if (m_onBatchBegin)
        m_onBatchBegin();
    for (const Delivery& delivery : deliveries) {
        // Within a batch, the permission callback sees each held event before the event callback
        // does.
        if (delivery.heldConnection)
            m_onPermissionRequest(delivery.event, delivery.heldConnection);
        if (m_onEventReceived)
            m_onEventReceived(delivery.event);
    }
    if (m_onBatchEnd)
        m_onBatchEnd();
    // Only now is each event applied and stored: an agent that has its answer never loses its event.
    for (const Delivery& delivery : deliveries) {
        if (delivery.answerConnection)
            sendResponse(delivery.answerConnection, kOk, delivery.answerBody);
    }
}

QByteArray HTTPHookServer::responseBytes(const QString& status, const QString& body)
{
    const QByteArray bodyBytes = body.toUtf8();
    // The body `{}` gives "Content-Length: 2"; every response closes the connection.
    return "HTTP/1.1 " + status.toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(bodyBytes.size()) + "\r\nConnection: close\r\n\r\n" + bodyBytes;
}

void HTTPHookServer::sendResponse(const std::shared_ptr<TcpConnection>& connection, const QString& status,
                                  const QString& body)
{
    // After the send, whatever its outcome, the connection is cancelled if it still exists.
    connection->sendFinal(responseBytes(status, body),
                          [weak = std::weak_ptr<TcpConnection>(connection)](std::error_code) {
                              if (auto connection = weak.lock())
                                  connection->cancel();
                          });
}

void HTTPHookServer::setRunning(bool running)
{
    // The signal is emitted only when the value changes.
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    emit isRunningChanged();
}
