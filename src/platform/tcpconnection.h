#pragma once

#include <QByteArray>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include <sys/types.h>

// The I/O context of listeners and connections. Each of them shares its ownership, so that a connection
// that outlives the server which accepted it can still be destroyed safely; `shutdown` (once the I/O
// threads are joined) destroys the operations still pending, which frees what they hold.
class IoContext : public asio::io_context
{
public:
    using asio::io_context::shutdown;
};

// One accepted TCP connection. Every operation may be called from any thread: it is carried out on the
// connection's strand, where all its completions and its state handler run, one at a time. The
// connection is shared: each pending operation keeps it alive, and it closes when the last owner lets go.
// Handlers stored on the connection must not own it (that would keep it alive for ever).
class TcpConnection : public std::enable_shared_from_this<TcpConnection>
{
public:
    enum class State { ready, failed, cancelled };
    using Strand = asio::strand<asio::io_context::executor_type>;
    // The bytes that arrived (possibly none), whether the peer has finished sending, and the error, if any.
    using ReceiveCompletion = std::function<void(QByteArray data, bool isComplete, std::error_code error)>;
    using SendCompletion = std::function<void(std::error_code error)>;
    using StateHandler = std::function<void(State state, std::error_code error)>;

    TcpConnection(std::shared_ptr<IoContext> context, asio::ip::tcp::socket socket, Strand strand);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Receives at least `minimum` and at most `maximum` bytes. The end of the peer's stream completes
    // with what arrived and isComplete set; it is not an error.
    void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion);
    // Sends `data` as the connection's final message: once it is written the sending side is closed.
    void sendFinal(QByteArray data, SendCompletion completion);
    // Closes the connection; pending receives complete with operation_aborted. Safe to repeat.
    void cancel();
    // Replaces the state handler; it is told of the change to failed (a receive error) or cancelled.
    void setStateHandler(StateHandler handler);

    State state() const { return m_state.load(); }
    const Strand& strand() const { return m_strand; }

    // The user that owns the socket at the other end of this loopback connection, as the kernel tells,
    // while a process holds that socket; none otherwise. Asked before the first receive, on the thread
    // that accepted the connection.
    std::optional<uid_t> peerOwner() const;

private:
    void changeState(State state, std::error_code error);

    std::shared_ptr<IoContext> m_context; // outlives the socket
    Strand m_strand;
    asio::ip::tcp::socket m_socket;
    StateHandler m_stateHandler;
    std::atomic<State> m_state{State::ready};
};
