#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>

// Who owns a TCP socket of this machine, as the kernel tells: the user that created the socket whose own
// address is `local` and whose peer is `remote` (both sockaddr_in, or both sockaddr_in6). A loopback
// connection has such a socket at each end, so the server learns who is on the other end by asking for
// the client's socket: local = the peer's address, remote = its own.
//
// Only a socket a process still holds has an owner: a socket already closed (TIME_WAIT, or orphaned while
// it finishes), a connection still being set up, and addresses no socket has give none. Callable from any
// thread; it neither blocks nor waits.
namespace TcpSocketOwner {

// Asks sock_diag over netlink (one exact lookup); where the kernel has no sock_diag, reads the uid column
// of /proc/net/tcp or /proc/net/tcp6.
std::optional<uid_t> of(const sockaddr* local, const sockaddr* remote);

// The two sources on their own, for tests and benchmarks. Each gives none when it cannot ask at all.
std::optional<uid_t> fromSockDiag(const sockaddr* local, const sockaddr* remote);
std::optional<uid_t> fromProcNet(const sockaddr* local, const sockaddr* remote);

} // namespace TcpSocketOwner
