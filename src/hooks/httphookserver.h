#pragma once

#include "core/hookevent.h"
#include "platform/tcpconnection.h"

#include <QObject>
#include <QString>

#include <asio/io_context.hpp>
#include <asio/executor_work_guard.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/types.h>

class TcpListener;

class HTTPHookServerError : public std::runtime_error
{
public:
    enum class Code { invalidPort };
    explicit HTTPHookServerError(Code code) : std::runtime_error("Invalid port number"), m_code(code) {}
    Code code() const { return m_code; }

private:
    Code m_code;
};

// Bounds on what a peer may hold of the hook server. Every request the hook script sends is inside them.
struct HTTPHookServerLimits {
    // The body the hook script sends is at most this long: it trims an event's longest texts to fit. The
    // largest event Claude Code sent in our recordings is under 1 KiB.
    static constexpr qsizetype hookBodyLimit = 1024 * 1024;

    qsizetype maximumBodySize = hookBodyLimit;
    qsizetype maximumHeaderSize = 16 * 1024;  // the request line and headers, up to the blank line
    // The bytes of unfinished requests, all connections together; a connection that would go past it is
    // answered "503 Service Unavailable" and closed.
    qsizetype maximumBufferedBytes = 32 * 1024 * 1024;
    std::chrono::milliseconds requestDeadline{30'000};  // to deliver the whole request
    int maximumWaitingConnections = 256;  // connections still sending their request
    std::chrono::milliseconds restartDelay{5'000};  // after the listener failed
};

// The local HTTP server every hook event enters through. It listens on 127.0.0.1 and serves only the user
// it runs as: a connection whose peer socket belongs to another user (or to no process) is closed before
// a byte of it is read. It gathers each request on its I/O threads, decodes "POST /hook" bodies into
// HookEvents, takes only those whose session id has the agent's form, and hands them to the main thread
// through its callbacks. An event is answered only after the event callback has applied it on the main
// thread, so an agent that has its answer never loses its event. Events that arrive while the main thread
// is busy are handed over together, between the batch callbacks. A "PermissionRequest" is not answered:
// its open connection goes to the permission-request callback, whose owner later answers through
// `sendResponse`.
class HTTPHookServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    static constexpr quint16 defaultPort = 49152;

    using Limits = HTTPHookServerLimits;
    using EventCallback = std::function<void(const HookEvent& event)>;
    using PermissionRequestCallback =
        std::function<void(const HookEvent& event, std::shared_ptr<TcpConnection> connection)>;
    // Who owns the socket at the other end of a connection just accepted, called on an I/O thread.
    using PeerOwnerLookup = std::function<std::optional<uid_t>(const TcpConnection& connection)>;

    // Port 0 listens on a port the system picks (tests); `listeningPort` tells which.
    explicit HTTPHookServer(quint16 port = defaultPort, Limits limits = Limits(), QObject* parent = nullptr);
    // Stops listening and joins the I/O threads; connections still held elsewhere are closed when let go.
    ~HTTPHookServer() override;

    // Throws HTTPHookServerError or std::system_error.
    void start();
    void stop();
    bool isRunning() const { return m_isRunning; }
    quint16 port() const { return m_port; }
    // The port the listener is bound to while it is ready, else 0.
    quint16 listeningPort() const;
    // The bytes of unfinished requests held now, all connections together.
    qsizetype bufferedBytes() const { return m_bufferedBytes->load(); }

    EventCallback onEventReceived() const { return m_onEventReceived; }
    // The callbacks are set before the first start and not changed afterwards.
    void setOnEventReceived(EventCallback callback) { m_onEventReceived = std::move(callback); }
    PermissionRequestCallback onPermissionRequest() const { return m_onPermissionRequest; }
    void setOnPermissionRequest(PermissionRequestCallback callback)
    {
        m_onPermissionRequest = std::move(callback);
    }
    // Replaces how the owner of a peer's socket is found (the kernel's word by default), before the first
    // start; benchmarks measure the server without the lookup through it.
    void setPeerOwnerLookup(PeerOwnerLookup lookup) { m_peerOwner = std::move(lookup); }

    // Called on the main thread before the first and after the last event of each hand-over; the
    // events' answers are written once `end` has returned (the registry commits its saves there).
    void setOnBatch(std::function<void()> begin, std::function<void()> end)
    {
        m_onBatchBegin = std::move(begin);
        m_onBatchEnd = std::move(end);
    }

    // Writes one complete HTTP response as the connection's final message and closes the connection once
    // it has been processed, written or not. Callable from any thread.
    static void sendResponse(const std::shared_ptr<TcpConnection>& connection, const QString& status,
                             const QString& body);
    // The bytes of that response.
    static QByteArray responseBytes(const QString& status, const QString& body);

    // Joins the I/O threads (at shut-down, after held connections were cancelled); the server serves no
    // more afterwards. Safe to repeat.
    void stopIoThreads();

Q_SIGNALS:
    void isRunningChanged();

private:
    struct Exchange;
    // A decoded event on its way to the main thread, with the connection to answer once it is applied
    // (none for a held request) and the answer's body.
    struct Delivery {
        HookEvent event;
        std::shared_ptr<TcpConnection> heldConnection;
        std::shared_ptr<TcpConnection> answerConnection;
        QString answerBody;
    };

    void handleListenerState(const std::shared_ptr<TcpListener>& listener, int state, const QString& error);
    void handleConnection(std::shared_ptr<TcpConnection> connection, quint16 listeningPort);
    bool admits(const TcpConnection& connection);
    void receiveLoop(std::shared_ptr<Exchange> exchange);
    bool leaveWaiting(const std::shared_ptr<Exchange>& exchange);
    void handleRequest(const QByteArray& buffer, const std::shared_ptr<TcpConnection>& connection,
                       quint16 listeningPort);
    void deliver(Delivery delivery);
    void handOverDeliveries();
    void setRunning(bool running);

    const quint16 m_port;
    const Limits m_limits;
    std::shared_ptr<IoContext> m_context;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::vector<std::thread> m_threads;

    // Main thread only.
    std::shared_ptr<TcpListener> m_listener;
    std::weak_ptr<TcpListener> m_retired;  // the last listener stopped, until it has let go of the port
    bool m_isRunning = false;
    bool m_stopped = false;

    EventCallback m_onEventReceived;
    PermissionRequestCallback m_onPermissionRequest;
    std::function<void()> m_onBatchBegin;
    std::function<void()> m_onBatchEnd;

    std::mutex m_deliveryMutex;
    std::vector<Delivery> m_deliveries;  // in arrival order
    bool m_deliveryPosted = false;  // a hand-over is on its way to the main thread

    std::mutex m_waitingMutex;
    std::list<std::weak_ptr<Exchange>> m_waiting;  // oldest first
    // The bytes the waiting exchanges hold; shared with them, since the last of them may go after the server.
    std::shared_ptr<std::atomic<qsizetype>> m_bufferedBytes = std::make_shared<std::atomic<qsizetype>>(0);

    const uid_t m_ownUser;
    PeerOwnerLookup m_peerOwner;
    std::mutex m_refusedMutex;
    std::set<std::optional<uid_t>> m_refusedOwners;  // each logged once
};
