#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>

// Runs the child processes that control terminals (kitty, osascript where it exists) fire and forget: each
// child is started directly from its path with an argument list, never through a shell, as an asynchronous
// QProcess, so no thread is held while it runs. Nothing is reported to the caller; failures go to the debug log. A child
// still running after the time limit is killed, so a hung script never lingers.
class ChildProcessRunner : public QObject
{
    Q_OBJECT

public:
    static QString defaultOsascriptPath();
    static constexpr std::chrono::milliseconds defaultTimeLimit{30000};

    explicit ChildProcessRunner(QString osascriptPath = defaultOsascriptPath(),
                                std::chrono::milliseconds timeLimit = defaultTimeLimit, QObject* parent = nullptr);
    ~ChildProcessRunner() override;

    // Runs osascript with "-e" and the whole source. Callable from any thread.
    void runAppleScript(const QString& source);
    // Runs the program; its exit status is ignored. Callable from any thread.
    void runProcess(const QString& path, const QStringList& arguments);

    QString osascriptPath() const { return m_osascriptPath; }
    // Children started and not yet finished (tests wait for this to reach 0).
    int runningCount() const;

Q_SIGNALS:
    void allFinished();

private:
    enum class Kind { appleScript, process };
    void start(Kind kind, const QString& path, const QStringList& arguments);

    const QString m_osascriptPath;
    const std::chrono::milliseconds m_timeLimit;
    int m_running = 0;
};
