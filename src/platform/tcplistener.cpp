#include "platform/tcplistener.h"

#include <asio/dispatch.hpp>
#include <asio/post.hpp>

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

std::shared_ptr<TcpListener> TcpListener::create(std::shared_ptr<IoContext> context, quint16 port)
{
    auto listener = std::make_shared<TcpListener>(std::move(context), port);
    // Asio opens its sockets without close-on-exec, which would hand the listening socket to every program
    // Tov starts, and a terminal that outlived Tov would keep the port from the next Tov: the socket is
    // made here, closing on exec from the start, and given to the acceptor.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        throw std::system_error(errno, asio::system_category(), "socket");
    std::error_code error;
    listener->m_acceptor.assign(asio::ip::tcp::v4(), fd, error);
    if (error) {
        ::close(fd);
        throw std::system_error(error, "assign");
    }
    return listener;
}

namespace {

int openSpareDescriptor()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool isOutOfDescriptors(std::error_code error)
{
    // Asio's own system category: its codes do not compare equal to std::errc values.
    return error.category() == asio::system_category() && (error.value() == EMFILE || error.value() == ENFILE);
}

} // namespace

TcpListener::TcpListener(std::shared_ptr<IoContext> context, quint16 port)
    : m_context(std::move(context)),
      m_strand(asio::make_strand(*m_context)),
      m_acceptor(m_strand),
      m_acceptPause(m_strand),
      m_port(port),
      m_spareDescriptor(openSpareDescriptor())
{
}

TcpListener::~TcpListener()
{
    if (m_spareDescriptor >= 0)
        ::close(m_spareDescriptor);
}

void TcpListener::start()
{
    asio::dispatch(m_strand, [self = shared_from_this()] {
        if (self->m_state.load() != State::setup)
            return;
        std::error_code error;
        // Lets a restarted server bind again while connections of the previous run linger in TIME_WAIT;
        // it never lets two sockets listen on one port.
        self->m_acceptor.set_option(asio::socket_base::reuse_address(true), error);
        if (!error)
            self->m_acceptor.bind({asio::ip::address_v4::loopback(), self->m_port}, error);
        if (!error)
            self->m_acceptor.listen(asio::socket_base::max_listen_connections, error);
        // Turning a connection away accepts on the socket directly, which must never wait.
        if (!error)
            self->m_acceptor.native_non_blocking(true, error);
        if (error) {
            std::error_code ignored;
            self->m_acceptor.close(ignored);
            self->changeState(State::failed, error);
            return;
        }
        self->m_boundPort.store(self->m_acceptor.local_endpoint(error).port());
        self->changeState(State::ready, {});
        self->accept();
    });
}

void TcpListener::cancel()
{
    asio::dispatch(m_strand, [self = shared_from_this()] {
        if (self->m_state.load() == State::cancelled)
            return;
        std::error_code ignored;
        self->m_acceptor.close(ignored);
        self->m_acceptPause.cancel();
        self->m_boundPort.store(0);
        self->changeState(State::cancelled, {});
    });
}

void TcpListener::afterCancel(std::function<void()> next)
{
    asio::post(m_strand, std::move(next));
}

void TcpListener::accept()
{
    // Waits for a connection and takes it with accept4, so that its socket closes on exec from the start
    // (Asio's own accept makes it without the flag). The acceptor does not block: a connection that went
    // away in between leaves nothing to take, and the wait starts again.
    m_acceptor.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](std::error_code error) {
        if (self->m_state.load() != State::ready)
            return;
        int connection = -1;
        if (!error) {
            connection = ::accept4(self->m_acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)) {
                self->accept();
                return;
            }
            if (connection < 0)
                error = std::error_code(errno, asio::system_category());
        }
        if (isOutOfDescriptors(error) && self->turnAwayOneConnection()) {
            self->accept();
            return;
        }
        auto strand = asio::make_strand(*self->m_context);
        asio::ip::tcp::socket socket(strand);
        if (!error) {
            socket.assign(asio::ip::tcp::v4(), connection, error);
            if (error)
                ::close(connection);
        }
        if (error) {
            // Out of descriptors with none to spare, and the like: wait a little instead of spinning, then
            // accept again.
            self->m_acceptPause.expires_after(std::chrono::milliseconds(100));
            self->m_acceptPause.async_wait([self](std::error_code waitError) {
                if (!waitError && self->m_state.load() == State::ready)
                    self->accept();
            });
            return;
        }
        if (self->m_newConnectionHandler)
            self->m_newConnectionHandler(std::make_shared<TcpConnection>(self->m_context, std::move(socket), strand));
        self->accept();
    });
}

bool TcpListener::turnAwayOneConnection()
{
    if (m_spareDescriptor < 0)
        m_spareDescriptor = openSpareDescriptor();
    if (m_spareDescriptor < 0)
        return false;
    ::close(m_spareDescriptor);
    const int connection = ::accept4(m_acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0)
        ::close(connection);
    m_spareDescriptor = openSpareDescriptor();
    return connection >= 0;
}

void TcpListener::changeState(State state, std::error_code error)
{
    m_state.store(state);
    if (m_stateHandler)
        m_stateHandler(state, error);
}
