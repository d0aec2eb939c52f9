#include "platform/tcpsocketowner.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// An answer from one source: the owner, no owner (the socket is known and no process holds it, or no
// socket has the addresses), or nothing learnt (the source could not be asked).
struct Answer {
    enum class Kind { owner, noOwner, unknown };
    Kind kind = Kind::unknown;
    uid_t uid = 0;
};

// The addresses of one socket in the form both sources use: the family, the ports in host order and the
// addresses as the kernel keeps them (network order, IPv4 in the first word).
struct SocketAddresses {
    int family = AF_UNSPEC;
    quint16 localPort = 0;
    quint16 remotePort = 0;
    quint32 local[4] = {};
    quint32 remote[4] = {};
};

bool readAddress(const sockaddr* address, int& family, quint16& port, quint32 (&words)[4])
{
    if (!address)
        return false;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        family = AF_INET;
        port = ntohs(v4->sin_port);
        words[0] = v4->sin_addr.s_addr;
        return true;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        family = AF_INET6;
        port = ntohs(v6->sin6_port);
        std::memcpy(words, &v6->sin6_addr, sizeof words);
        return true;
    }
    return false;
}

std::optional<SocketAddresses> addressesOf(const sockaddr* local, const sockaddr* remote)
{
    SocketAddresses addresses;
    int remoteFamily = AF_UNSPEC;
    if (!readAddress(local, addresses.family, addresses.localPort, addresses.local)
        || !readAddress(remote, remoteFamily, addresses.remotePort, addresses.remote)
        || remoteFamily != addresses.family)
        return std::nullopt;
    return addresses;
}

// A socket a process holds has an inode; one that is closed and only finishing its connection, or a
// connection not yet accepted, has none, and its uid column says nothing about who is on the other end.
Answer answerFor(quint32 uid, quint32 inode)
{
    if (inode == 0)
        return {Answer::Kind::noOwner, 0};
    return {Answer::Kind::owner, uid_t(uid)};
}

// ---- sock_diag ----

// Set once the kernel has answered one lookup with a socket: from then on "no such socket" is an answer,
// not a sign of a kernel without TCP's sock_diag (which gives the same error).
std::atomic_bool sockDiagAnswers{false};

// One netlink socket per thread, kept open: a lookup then costs two system calls, and still works when
// the process has run out of descriptors.
class DiagSocket
{
public:
    ~DiagSocket() { close(); }

    int descriptor()
    {
        if (m_fd < 0)
            m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        return m_fd;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    quint32 nextSequence() { return ++m_sequence; }

private:
    int m_fd = -1;
    quint32 m_sequence = 0;
};

Answer askSockDiag(const SocketAddresses& addresses)
{
    thread_local DiagSocket diag;
    const int fd = diag.descriptor();
    if (fd < 0)
        return {};

    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = diag.nextSequence();
    request.body.sdiag_family = quint8(addresses.family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;
    request.body.id.idiag_sport = htons(addresses.localPort);
    request.body.id.idiag_dport = htons(addresses.remotePort);
    std::memcpy(request.body.id.idiag_src, addresses.local, sizeof addresses.local);
    std::memcpy(request.body.id.idiag_dst, addresses.remote, sizeof addresses.remote);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
        != ssize_t(sizeof request)) {
        diag.close();
        return {};
    }

    // The kernel answers while it handles the request, so the reply is there at once; the short wait only
    // guards against a kernel that does otherwise. Replies of an earlier lookup that gave up are skipped.
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) != 1) {
            diag.close();
            return {};
        }
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received <= 0) {
            diag.close();
            return {};
        }
        int length = int(received);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_seq != request.header.nlmsg_seq)
                continue;
            if (message->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT
                    && sockDiagAnswers.load())
                    return {Answer::Kind::noOwner, 0};
                return {};
            }
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return {};
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
            if (ntohs(found->id.idiag_sport) != addresses.localPort
                || ntohs(found->id.idiag_dport) != addresses.remotePort)
                return {};
            sockDiagAnswers.store(true);
            return answerFor(found->idiag_uid, found->idiag_inode);
        }
    }
}

// ---- /proc/net/tcp ----

// The address column of /proc/net/tcp{,6}: each 32-bit word of the address as the kernel keeps it, in
// hexadecimal, then the port.
QByteArray procAddress(int family, const quint32 (&words)[4], quint16 port)
{
    QByteArray text;
    const int count = family == AF_INET ? 1 : 4;
    for (int i = 0; i < count; ++i)
        text += QByteArray::number(words[i], 16).rightJustified(8, '0').toUpper();
    return text + ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
}

// The white-space separated fields of one line of /proc/net/tcp.
QList<QByteArrayView> fieldsOf(QByteArrayView line, qsizetype wanted)
{
    QList<QByteArrayView> fields;
    qsizetype at = 0;
    while (fields.size() < wanted) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line[at] != ' ')
            ++at;
        if (start == at)
            break;
        fields.append(line.sliced(start, at - start));
    }
    return fields;
}

Answer askProcNet(const SocketAddresses& addresses)
{
    QFile table(addresses.family == AF_INET ? QStringLiteral("/proc/net/tcp") : QStringLiteral("/proc/net/tcp6"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    const QByteArray text = table.readAll();
    const QByteArray local = procAddress(addresses.family, addresses.local, addresses.localPort);
    const QByteArray remote = procAddress(addresses.family, addresses.remote, addresses.remotePort);
    const QByteArray pair = ' ' + local + ' ' + remote + ' ';
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    for (qsizetype found = text.indexOf(pair); found >= 0; found = text.indexOf(pair, found + 1)) {
        const qsizetype lineStart = text.lastIndexOf('\n', found) + 1;
        qsizetype lineEnd = text.indexOf('\n', found);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QList<QByteArrayView> fields = fieldsOf(QByteArrayView(text).sliced(lineStart, lineEnd - lineStart), 10);
        if (fields.size() < 10 || fields[1] != local || fields[2] != remote)
            continue;
        bool uidRead = false;
        bool inodeRead = false;
        const quint32 uid = fields[7].toByteArray().toUInt(&uidRead);
        const quint32 inode = fields[9].toByteArray().toUInt(&inodeRead);
        if (!uidRead || !inodeRead)
            return {};
        return answerFor(uid, inode);
    }
    return {Answer::Kind::noOwner, 0};
}

std::optional<uid_t> ownerIn(const Answer& answer)
{
    if (answer.kind == Answer::Kind::owner)
        return answer.uid;
    return std::nullopt;
}

} // namespace

namespace TcpSocketOwner {

std::optional<uid_t> of(const sockaddr* local, const sockaddr* remote)
{
    const auto addresses = addressesOf(local, remote);
    if (!addresses)
        return std::nullopt;
    Answer answer = askSockDiag(*addresses);
    if (answer.kind == Answer::Kind::unknown)
        answer = askProcNet(*addresses);
    return ownerIn(answer);
}

std::optional<uid_t> fromSockDiag(const sockaddr* local, const sockaddr* remote)
{
    const auto addresses = addressesOf(local, remote);
    return addresses ? ownerIn(askSockDiag(*addresses)) : std::nullopt;
}

std::optional<uid_t> fromProcNet(const sockaddr* local, const sockaddr* remote)
{
    const auto addresses = addressesOf(local, remote);
    return addresses ? ownerIn(askProcNet(*addresses)) : std::nullopt;
}

} // namespace TcpSocketOwner
