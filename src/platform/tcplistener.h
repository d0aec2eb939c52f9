#pragma once

#include "platform/tcpconnection.h"

#include <QtGlobal>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <system_error>

// A TCP listener on the loopback address 127.0.0.1 only, so that only this machine can connect. Its
// handlers run on the listener's strand on the I/O threads; `start` and `cancel` may be called from any
// thread. When the process is out of descriptors it keeps accepting: a connection it has no descriptor
// for is accepted on one held in reserve and closed at once, so its client learns it will not be served
// instead of waiting in the queue. The listening socket and every accepted one close on exec: no program
// Tov starts inherits them and keeps the port or a connection after Tov has let go of it.
class TcpListener : public std::enable_shared_from_this<TcpListener>
{
public:
    enum class State { setup, ready, failed, cancelled };
    using StateHandler = std::function<void(State state, std::error_code error)>;
    using NewConnectionHandler = std::function<void(std::shared_ptr<TcpConnection> connection)>;

    // Creates the listening socket for 127.0.0.1:port (0: a free port the system picks). Throws
    // std::system_error when no socket can be had; a port already in use shows later as the state failed.
    static std::shared_ptr<TcpListener> create(std::shared_ptr<IoContext> context, quint16 port);

    // Both are set before `start` and not changed afterwards.
    void setStateHandler(StateHandler handler) { m_stateHandler = std::move(handler); }
    void setNewConnectionHandler(NewConnectionHandler handler) { m_newConnectionHandler = std::move(handler); }

    // Binds and listens; reports ready (then accepts connections) or failed with the error.
    void start();
    // Stops listening and reports cancelled. Connections already accepted are not touched.
    void cancel();
    // Runs `next` on the listener's strand after every cancel asked for before it: a successor on the
    // same port binds only once this listener has let go of it.
    void afterCancel(std::function<void()> next);

    // The port listened on once ready (the picked one when created with 0), else 0.
    quint16 port() const { return m_boundPort.load(); }
    State state() const { return m_state.load(); }

    TcpListener(std::shared_ptr<IoContext> context, quint16 port);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

private:
    void accept();
    // Out of descriptors: accepts one waiting connection on the reserved descriptor and closes it. False
    // when none was waiting or there was no descriptor to spare.
    bool turnAwayOneConnection();
    void changeState(State state, std::error_code error);

    std::shared_ptr<IoContext> m_context; // outlives the acceptor
    TcpConnection::Strand m_strand;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_acceptPause;
    quint16 m_port;
    std::atomic<quint16> m_boundPort{0};
    std::atomic<State> m_state{State::setup};
    StateHandler m_stateHandler;
    NewConnectionHandler m_newConnectionHandler;
    int m_spareDescriptor = -1;  // let go of for a moment to accept a connection there is no room for
};
