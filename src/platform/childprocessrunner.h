#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

// Runs the child processes that control terminals (kitty, tmux, osascript where it exists) fire and forget:
// each child is started directly from its path with an argument list, never through a shell (see
// ChildProcess), and waited for on a thread pool of this runner's own, so the calling thread is never held
// while it runs. Nothing is reported to the caller unless it asks for the outcome of a sequence; failures
// go to the debug log. A child still running after the time limit is killed, so a hung script never
// lingers; whatever way a child ends, nothing of it stays open in Tov, and no child gets anything of Tov's
// but its standard input, output and error.
class ChildProcessRunner : public QObject
{
    Q_OBJECT

public:
    // One run of a program.
    struct Command {
        QString path;
        QStringList arguments;
        QByteArray input;                    // written to standard input, which is then closed
        std::chrono::milliseconds pause{0};  // waited, in a sequence, before this command starts
    };
    // Called on this object's thread once a sequence ends: whether every command ran and exited with
    // status 0, and what the last command that ran wrote to standard output.
    using Finished = std::function<void(bool succeeded, const QByteArray& output)>;

    static QString defaultOsascriptPath();
    static constexpr std::chrono::milliseconds defaultTimeLimit{30000};

    explicit ChildProcessRunner(QString osascriptPath = defaultOsascriptPath(),
                                std::chrono::milliseconds timeLimit = defaultTimeLimit, QObject* parent = nullptr);
    // Kills the children still running and waits for them; their outcome is no longer logged.
    ~ChildProcessRunner() override;

    // Runs osascript with "-e" and the whole source; a non-zero status is logged. Callable from any thread.
    void runAppleScript(const QString& source);
    // Runs the program; a non-zero status is logged with what it wrote to standard error. Callable from
    // any thread.
    void runProcess(const QString& path, const QStringList& arguments);
    // Runs the commands one after another, each after its pause, as runProcess runs one. A command that
    // cannot start, exits with a non-zero status or is killed at the time limit ends the sequence; the
    // time limit holds for each command. Callable from any thread.
    void runSequence(const QList<Command>& commands, Finished finished = {});
    // Starts a program that outlives its start (a terminal window with its shell), in the working
    // directory when one is given; it is neither waited for nor limited in time. Only a failure to start
    // is logged. Callable from any thread.
    void startDetached(const QString& path, const QStringList& arguments, const QString& workingDirectory = {});

    QString osascriptPath() const { return m_osascriptPath; }
    // Whether osascript can be run here; where it cannot, terminals are driven through this platform's
    // own means.
    bool hasOsascript() const;
    // Children started and sequences not yet finished (tests wait for this to reach 0).
    int runningCount() const;

Q_SIGNALS:
    void allFinished();

private:
    enum class Kind { appleScript, process };
    struct Sequence;
    void post(Kind kind, QList<Command> commands, Finished finished);
    void runNext(const std::shared_ptr<Sequence>& sequence);
    void start(const std::shared_ptr<Sequence>& sequence, const Command& command);
    void finish(const std::shared_ptr<Sequence>& sequence, bool succeeded, const QByteArray& output);

    const QString m_osascriptPath;
    const std::chrono::milliseconds m_timeLimit;
    int m_running = 0;
    struct Workers;
    std::unique_ptr<Workers> m_workers;
};
