/*
 * Carries out a TcpConnection's reads, its final write and its cancel on the connection's strand.
 * Each one is queued with dispatch holding a shared_ptr to the connection, which keeps it alive
 * until the completion has run. A receive that ends in an error other than end of stream or abort
 * moves a ready connection to failed. Cancel shuts down and closes the socket, and changeState
 * tells the stored handler of each change.
 */
#include "platform/tcpconnection.h"

#include "platform/tcpsocketowner.h"

#include <asio/bind_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

TcpConnection::TcpConnection(std::shared_ptr<IoContext> context, asio::ip::tcp::socket socket, Strand strand)
    : m_context(std::move(context)), m_strand(std::move(strand)), m_socket(std::move(socket))
{
}

TcpConnection::~TcpConnection() = default;

void TcpConnection::receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion)
{
    asio::dispatch(m_strand, [self = shared_from_this(), minimum, maximum,
                              completion = std::move(completion)]() mutable {
        // A receive asked for after cancel completes at once with no data and operation_aborted,
        // without touching the closed socket.
        if (self->m_state.load() == State::cancelled) {
            completion({}, false, asio::error::operation_aborted);
            return;
        }
        // Shared with the completion so the storage outlives the asynchronous read. It is sized to
        // `maximum` and then shrunk to what arrived: with maximum 4096 and 10 bytes read, the
        // completion gets 10 bytes.
        auto buffer = std::make_shared<QByteArray>(qsizetype(maximum), Qt::Uninitialized);
        asio::async_read(self->m_socket, asio::buffer(buffer->data(), maximum), asio::transfer_at_least(minimum),
                         asio::bind_executor(self->m_strand, [self, buffer, completion = std::move(completion)](
                                                                 std::error_code error, std::size_t count) {
                             buffer->truncate(qsizetype(count));
                             if (error == asio::error::eof) {
                                 completion(std::move(*buffer), true, {});
                                 return;
                             }
                             // operation_aborted follows a cancel, which has already set
                             // cancelled. Only a ready connection moves to failed, so failed is
                             // reported once and never replaces cancelled.
                             if (error && error != asio::error::operation_aborted
                                 && self->m_state.load() == State::ready)
                                 self->changeState(State::failed, error);
                             completion(std::move(*buffer), false, error);
                         }));
    });
}

void TcpConnection::sendFinal(QByteArray data, SendCompletion completion)
{
    asio::dispatch(m_strand, [self = shared_from_this(), data = std::move(data),
                              completion = std::move(completion)]() mutable {
        if (self->m_state.load() == State::cancelled) {
            completion(asio::error::operation_aborted);
            return;
        }
        // Held by the write's completion so the bytes stay valid until the whole message is
        // written.
        auto message = std::make_shared<QByteArray>(std::move(data));
        asio::async_write(self->m_socket, asio::buffer(message->constData(), std::size_t(message->size())),
                          asio::bind_executor(self->m_strand, [self, message, completion = std::move(completion)](
                                                                  std::error_code error, std::size_t) {
                              std::error_code ignored;
                              // The sending side is shut down only after a full write, so the peer
                              // sees the end of stream only after the complete message.
                              if (!error)
                                  self->m_socket.shutdown(asio::socket_base::shutdown_send, ignored);
                              completion(error);
                          }));
    });
}

void TcpConnection::cancel()
{
    asio::dispatch(m_strand, [self = shared_from_this()] {
        if (self->m_state.load() == State::cancelled)
            return;
        std::error_code ignored;
        // The peer sees the end even where a copy of the descriptor lives on in another process.
        self->m_socket.shutdown(asio::socket_base::shutdown_both, ignored);
        self->m_socket.close(ignored);
        self->changeState(State::cancelled, {});
    });
}

std::optional<uid_t> TcpConnection::peerOwner() const
{
    // Either endpoint failing, for instance on a socket that is already closed, gives no owner.
    std::error_code error;
    const asio::ip::tcp::endpoint peer = m_socket.remote_endpoint(error);
    if (error)
        return std::nullopt;
    const asio::ip::tcp::endpoint own = m_socket.local_endpoint(error);
    if (error)
        return std::nullopt;
    // The peer's socket sees the two addresses the other way round.
    return TcpSocketOwner::of(peer.data(), own.data());
}

void TcpConnection::setStateHandler(StateHandler handler)
{
    asio::dispatch(m_strand, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->m_stateHandler = std::move(handler);
    });
}

void TcpConnection::changeState(State state, std::error_code error)
{
    // Stored before the handler runs, so the handler and state() on other threads both see the new
    // state.
    m_state.store(state);
    if (m_stateHandler) {
        // A copy: the handler may replace itself while it runs.
        const StateHandler handler = m_stateHandler;
        handler(state, error);
    }
}
