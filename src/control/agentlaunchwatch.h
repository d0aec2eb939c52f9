#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ProcessChecking;

// Follows one launch of the agent in a new terminal window until its session reports itself. The shell
// the launch starts in the window writes to a file the watch made (in Tov's runtime folder, its owner's
// alone; the file 0600) that it started, with its process id, and later the status the command ended
// with. The watch reads that file when asked and removes it when it goes, after which the shell writes
// nothing more. A launch that opens no window says why instead. Main thread only.
class AgentLaunchWatch
{
public:
    enum class Stage {
        opening,    // no word from the terminal yet
        running,    // the terminal's shell started the command
        ended,      // the command ended, with exitStatus
        notOpened,  // no terminal was opened, for notOpenedBecause
    };

    struct State {
        Stage stage = Stage::opening;
        std::optional<int> exitStatus;  // ended
        QString notOpenedBecause;       // notOpened: why, in words for the user
        // Whether the terminal's shell writes to the watch; without it (no runtime folder, a terminal
        // driven by a script of its own) the launch is known only by its session's report.
        bool hearsFromTerminal = false;
    };

    // What Open in Terminal does for this launch: with the pid and start time of the shell it started,
    // when known.
    using OpenTerminal = std::function<void(std::optional<qint64> shellPid, std::optional<double> shellStartTime)>;

    AgentLaunchWatch() = default;
    ~AgentLaunchWatch();
    AgentLaunchWatch(const AgentLaunchWatch&) = delete;
    AgentLaunchWatch& operator=(const AgentLaunchWatch&) = delete;

    // Where the launch stands, the file read again until the command ended.
    State state();
    // Brings the launch's terminal forward, or opens one in the project's folder (what the launch set).
    void openTerminal();
    bool canOpenTerminal() const { return bool(m_openTerminal); }
    // The shell the launch started in the window, once it wrote its pid (state() reads it); after the
    // command ended, the user's login shell runs under it.
    std::optional<qint64> shellPid() const { return m_shellPid; }

    // The launch's side (TerminalBridge). Makes the file in the folder for the shell to write to, and
    // returns its path; empty, and the watch hears nothing from the terminal, when it could not be made.
    QString makeStatusFile(const QString& folder);
    // The shell's pid, once written, is taken for the shell while the checker says its process started
    // after the launch (a later process with a reused pid did not).
    void setProcessChecker(std::shared_ptr<const ProcessChecking> checker) { m_checker = std::move(checker); }
    void setNotOpened(const QString& because);
    void setOpenTerminal(OpenTerminal open) { m_openTerminal = std::move(open); }

    // What the shell wrote: "started PID" and then "ended STATUS", a line each. Anything else in the file
    // counts as no word.
    struct Written {
        std::optional<qint64> shellPid;
        std::optional<int> exitStatus;
    };
    static Written parse(const QByteArray& written);

private:
    QString m_statusFile;
    double m_madeAt = 0;  // when the file was made, in seconds since 1970
    std::shared_ptr<const ProcessChecking> m_checker;
    State m_state;
    std::optional<qint64> m_shellPid;
    std::optional<double> m_shellStartTime;
    OpenTerminal m_openTerminal;
};
