#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <optional>

// What one git run gave. Texts are trimmed and absent when they were not UTF-8.
struct GitProcessResult {
    std::optional<QString> standardOutput;
    std::optional<QString> standardError;
    int status = -1;        // the exit code; -1 when git did not start, crashed or ran out of time
    bool timedOut = false;  // the time limit passed and git was killed
};

// Runs git directly (never through a shell) with an argument list in the given folder (none: the current
// one), waiting at most `limit` for start and run together. Git reads nothing from standard input, speaks
// English (its figures are read from its words) and never takes the index lock from the user's own git
// commands. A folder that does not exist (a removed worktree) is not handed to git at all: the result is
// that of a git that did not start. Blocks the calling thread.
GitProcessResult runGitProcess(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                               std::chrono::milliseconds limit);

// Where git runs in the background: a pool of its own, so that git's waits never hold threads that other
// services share, and a hand-back of each result to the thread of a context object. The result goes to a
// relay object on that thread, which asks there whether the context still exists; a result for a context
// that is gone is dropped.
class GitRunner
{
public:
    GitRunner();
    ~GitRunner();  // drops work not yet started and waits for running work

    // The runner of the branch checks.
    static GitRunner& shared();

    template <typename Result>
    void run(std::function<Result()> work, QObject* context, std::function<void(Result)> done)
    {
        QPointer<QObject> guard(context);
        auto* relay = new QObject;
        relay->moveToThread(context->thread());
        m_pool.start([work = std::move(work), guard, done = std::move(done), relay] {
            Result result = work();
            QMetaObject::invokeMethod(
                relay,
                [guard, done, relay, result = std::move(result)] {
                    if (guard)
                        done(result);
                    relay->deleteLater();
                },
                Qt::QueuedConnection);
        });
    }

    // Waits until every piece of work has run (its result may still be on its way to its context).
    void waitForDone();

private:
    QThreadPool m_pool;
};
