#include "platform/childprocess.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

// A descriptor that closes when it goes out of scope.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

struct Pipe {
    Descriptor readEnd;
    Descriptor writeEnd;

    // Both ends close on exec, so a child another thread starts meanwhile inherits neither.
    bool open()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        readEnd = Descriptor(ends[0]);
        writeEnd = Descriptor(ends[1]);
        return true;
    }
};

// The NUL-terminated texts and the pointer array that argv and envp are, kept alive together.
class CStringList
{
public:
    void append(QByteArray text) { m_texts.push_back(std::move(text)); }
    char* const* pointers()
    {
        m_pointers.clear();
        for (QByteArray& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<QByteArray> m_texts;
    std::vector<char*> m_pointers;
};

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void setNonBlocking(const Descriptor& descriptor)
{
    if (descriptor.isOpen())
        ::fcntl(descriptor.get(), F_SETFL, ::fcntl(descriptor.get(), F_GETFL) | O_NONBLOCK);
}

// write() that fails with EPIPE when the child no longer reads, instead of raising SIGPIPE, which would end
// Tov wherever nobody ignores it. The signal is held back on this thread alone and taken off if it came.
ssize_t writeWithoutBrokenPipeSignal(int fd, const char* data, size_t size)
{
    sigset_t brokenPipe;
    sigset_t previous;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE && !alreadyPending) {
        const timespec now = {};
        while (::sigtimedwait(&brokenPipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return written;
}

// Appends what the pipe holds now; closes it at its end.
void readAvailable(Descriptor& pipe, QByteArray& into)
{
    char buffer[65536];
    // Bounded, so that a grandchild that keeps writing after the child ended cannot hold the run here.
    for (int round = 0; round < 64 && pipe.isOpen(); ++round) {
        const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, got);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            pipe.reset();
        } else if (errno == EAGAIN) {
            return;
        }
    }
}

// Waits for the child to end; its status.
int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool hasEnded(pid_t pid, int& status)
{
    pid_t got;
    do {
        got = ::waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    return got == pid;
}

// The file actions of one start, destroyed with it.
class FileActions
{
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Starts the program with the file actions that set up its standard input, output and error, then those
// every start shares: every other descriptor closed (Tov's own that close on exec anyway, and those Tov
// was handed open by whoever started it), the working folder entered. `flags` adds to the attributes.
// posix_spawn's error, 0 when the program runs.
// Gives the child `fd` as its descriptor `target`, or the null device, opened with `nullMode`, when `fd`
// is -1.
void giveStream(FileActions& actions, int target, int fd, int nullMode)
{
    if (fd >= 0)
        posix_spawn_file_actions_adddup2(actions.get(), fd, target);
    else
        posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", nullMode, 0);
}

int spawn(pid_t* pid, const ChildProcess::Options& options, FileActions& actions, short flags)
{
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    // A folder that cannot be entered fails the start itself, reported like a missing program.
    const QByteArray folder = QFile::encodeName(options.workingDirectory);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(actions.get(), folder.constData());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const auto destroyAttributes = qScopeGuard([&attributes] { posix_spawnattr_destroy(&attributes); });
    // The child starts with no signal blocked and every signal at its default, whatever the calling
    // thread blocks and Tov ignores (SIGPIPE, which git and shells rely on).
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    if (flags & POSIX_SPAWN_SETPGROUP)
        posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, flags);

    const QByteArray program = QFile::encodeName(options.program);
    CStringList arguments;
    arguments.append(program);
    for (const QString& argument : options.arguments)
        arguments.append(argument.toLocal8Bit());
    CStringList environment;
    const QProcessEnvironment variables =
        options.environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : options.environment;
    for (const QString& variable : variables.toStringList())
        environment.append(variable.toLocal8Bit());

    return program.contains('/')
        ? ::posix_spawn(pid, program.constData(), actions.get(), &attributes, arguments.pointers(), environment.pointers())
        : ::posix_spawnp(pid, program.constData(), actions.get(), &attributes, arguments.pointers(), environment.pointers());
}

// Reaps a program started detached once it ends, so that it does not stay behind as a zombie while Tov
// runs: a thread of its own with a small stack waits for it, holding no descriptor. Without a thread the
// program is reaped only when Tov ends.
void reapWhenEnded(pid_t pid)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    const auto reap = [](void* child) -> void* {
        while (::waitpid(pid_t(reinterpret_cast<intptr_t>(child)), nullptr, 0) < 0 && errno == EINTR) {
        }
        return nullptr;
    };
    pthread_create(&thread, &attributes, reap, reinterpret_cast<void*>(intptr_t(pid)));
    pthread_attr_destroy(&attributes);
}

} // namespace

ChildProcess::Cancel::Cancel()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ChildProcess::Cancel::~Cancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ChildProcess::Cancel::trigger()
{
    const uint64_t one = 1;
    if (m_fd >= 0)
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

ChildProcess::Result ChildProcess::run(const Options& options, const Cancel* cancel)
{
    const Clock::time_point deadline = Clock::now() + options.limit;
    Result result;

    Pipe input, output, error;
    const bool writesInput = !options.input.isEmpty();
    if ((writesInput && !input.open()) || (options.keepOutput && (!output.open() || !error.open()))) {
        result.error = QStringLiteral("pipe: ") + errorText(errno);
        return result;
    }

    FileActions actions;
    giveStream(actions, STDIN_FILENO, writesInput ? input.readEnd.get() : -1, O_RDONLY);
    giveStream(actions, STDOUT_FILENO, options.keepOutput ? output.writeEnd.get() : -1, O_WRONLY);
    giveStream(actions, STDERR_FILENO, options.keepOutput ? error.writeEnd.get() : -1, O_WRONLY);
    pid_t pid = -1;
    const int spawnError = spawn(&pid, options, actions, options.ownProcessGroup ? POSIX_SPAWN_SETPGROUP : 0);
    // The child's ends are its own now (or nobody's).
    input.readEnd.reset();
    output.writeEnd.reset();
    error.writeEnd.reset();
    if (spawnError != 0) {
        // posix_spawn has reaped a child that failed to enter its folder or to run the program.
        result.error = errorText(spawnError);
        return result;
    }
    setNonBlocking(input.writeEnd);
    setNonBlocking(output.readEnd);
    setNonBlocking(error.readEnd);
    // Readable once the child has ended; without it (a kernel before 5.3) the child is asked every 10 ms.
    const Descriptor ended(int(::syscall(SYS_pidfd_open, pid, 0)));

    int status = 0;
    qsizetype written = 0;
    const auto kill = [&](Outcome outcome) {
        if (options.ownProcessGroup)
            ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        reap(pid);
        result.outcome = outcome;
    };
    for (;;) {
        pollfd watched[5];
        nfds_t count = 0;
        const auto watch = [&](const Descriptor& descriptor, short events) -> pollfd* {
            if (!descriptor.isOpen())
                return nullptr;
            watched[count] = pollfd{descriptor.get(), events, 0};
            return &watched[count++];
        };
        const pollfd* inputReady = watch(input.writeEnd, POLLOUT);
        const pollfd* outputReady = watch(output.readEnd, POLLIN);
        const pollfd* errorReady = watch(error.readEnd, POLLIN);
        const pollfd* endReady = watch(ended, POLLIN);
        const pollfd* cancelReady = nullptr;
        if (cancel && cancel->descriptor() >= 0)
            cancelReady = &(watched[count++] = pollfd{cancel->descriptor(), POLLIN, 0});

        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            kill(Outcome::timedOut);
            break;
        }
        const int timeout = int(ended.isOpen() ? std::min<qint64>(remaining.count(), 1 << 30)
                                               : std::min<qint64>(remaining.count(), 10));
        if (::poll(watched, count, timeout) < 0) {
            if (errno == EINTR)
                continue;
            kill(Outcome::timedOut);
            break;
        }
        if (cancelReady && cancelReady->revents) {
            kill(Outcome::cancelled);
            break;
        }
        if (inputReady && inputReady->revents) {
            const ssize_t sent = writeWithoutBrokenPipeSignal(input.writeEnd.get(), options.input.constData() + written,
                                                              size_t(options.input.size() - written));
            if (sent > 0)
                written += sent;
            if ((sent < 0 && errno != EAGAIN) || written == options.input.size())
                input.writeEnd.reset();
        }
        if (outputReady && outputReady->revents)
            readAvailable(output.readEnd, result.standardOutput);
        if (errorReady && errorReady->revents)
            readAvailable(error.readEnd, result.standardError);
        if (ended.isOpen() ? endReady->revents != 0 : hasEnded(pid, status)) {
            readAvailable(output.readEnd, result.standardOutput);
            readAvailable(error.readEnd, result.standardError);
            if (ended.isOpen())
                status = reap(pid);
            if (WIFEXITED(status)) {
                result.outcome = Outcome::exited;
                result.exitCode = WEXITSTATUS(status);
            } else {
                result.outcome = Outcome::crashed;
                result.exitCode = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            break;
        }
    }
    return result;
}

QString ChildProcess::startDetached(const Options& options)
{
    FileActions actions;
    giveStream(actions, STDIN_FILENO, -1, O_RDONLY);
    giveStream(actions, STDOUT_FILENO, -1, O_WRONLY);
    giveStream(actions, STDERR_FILENO, -1, O_WRONLY);
    // A session of its own: neither a signal to Tov's process group nor the end of the terminal Tov was
    // started from reaches it.
    pid_t pid = -1;
    if (const int spawnError = spawn(&pid, options, actions, POSIX_SPAWN_SETSID))
        return errorText(spawnError);
    reapWhenEnded(pid);
    return {};
}
