#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>

// One run of a program that the calling thread waits for: started directly (never through a shell) with
// posix_spawn, its output gathered, killed at its time limit. Every descriptor it opens is closed and the
// child is reaped before run() returns, whether the program could not start, failed, crashed, ran out of
// time or was cancelled. The program gets its standard input, output and error from Tov and nothing else:
// whatever else Tov holds open (the hook server's socket, a database, what Tov's own starter handed it) is
// closed in the child before the program runs, so that no program keeps any of it after Tov has let go.
//
// Tov starts its programs here rather than with QProcess: Qt 6.4's QProcess leaves the write end of a pipe
// open in Tov each time a program cannot start (a missing program, a working folder that is gone), one
// descriptor per failure, until Tov can open no more.
class ChildProcess
{
public:
    struct Options {
        QString program;                   // a path; a bare name is looked up on PATH
        QStringList arguments;
        QString workingDirectory;          // empty: Tov's own
        QProcessEnvironment environment;   // empty: Tov's own
        QByteArray input;                  // written to standard input, which is then closed; empty: the null device
        bool keepOutput = true;            // false: standard output and error go to the null device
        bool ownProcessGroup = false;      // the child leads a group of its own, killed with it at the limit
        std::chrono::milliseconds limit{30000};   // for start and run together
    };

    enum class Outcome {
        exited,      // ran and exited; see exitCode
        notStarted,  // see error
        crashed,     // ended by a signal it did not ask for; exitCode is the signal
        timedOut,    // killed at the limit
        cancelled,   // killed because its Cancel was triggered
    };

    struct Result {
        Outcome outcome = Outcome::notStarted;
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        QString error;   // why it did not start

        bool succeeded() const { return outcome == Outcome::exited && exitCode == 0; }
    };

    // Ends the runs that watch it, at once, from any thread; it stays triggered. Each run it ends kills its
    // child (and the child's group when it leads one) and returns `cancelled`.
    class Cancel
    {
    public:
        Cancel();
        ~Cancel();
        Cancel(const Cancel&) = delete;
        Cancel& operator=(const Cancel&) = delete;

        void trigger();
        int descriptor() const { return m_fd; }

    private:
        int m_fd = -1;
    };

    // Runs the program and waits for it, blocking the calling thread (never the interface thread). Callable
    // from any thread, from several at once.
    static Result run(const Options& options, const Cancel* cancel = nullptr);

    // Starts a program that outlives its start (a terminal window with its shell) and returns at once: in a
    // session of its own, with standard input, output and error on the null device, neither waited for nor
    // limited in time (only `program`, `arguments`, `workingDirectory` and `environment` apply). It is
    // reaped once it ends, while Tov runs. Returns why it did not start, or an empty text. Callable from
    // any thread.
    static QString startDetached(const Options& options);
};
