#include "sessions/gitstatus.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

qint64 leadingNumber(const QString& text, const QRegularExpression& pattern)
{
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    const QString matched = match.captured(0);
    qsizetype digits = 0;
    while (digits < matched.size() && matched[digits].isDigit() && matched[digits].unicode() < 128)
        ++digits;
    bool ok = false;
    const qint64 value = matched.left(digits).toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

GitOutput runGit(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                 std::chrono::milliseconds limit)
{
    QProcess git;
    git.setProgram(program);
    git.setArguments(arguments);
    git.setWorkingDirectory(workingDirectory);
    git.setStandardErrorFile(QProcess::nullDevice());
    git.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The figures are read from git's English output, and a look at the figures never takes the index
    // lock away from the user's own git commands.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    git.setProcessEnvironment(environment);

    // One limit for the whole run, starting included: a loaded machine can take long to start a process.
    const QDeadlineTimer deadline(limit);
    const auto timedOut = [&git] {
        git.kill();
        git.waitForFinished(-1);
        return GitOutput{std::nullopt, true};
    };
    git.start();
    if (!git.waitForStarted(int(deadline.remainingTime())))
        return git.error() == QProcess::FailedToStart ? GitOutput{} : timedOut();
    if (!git.waitForFinished(int(deadline.remainingTime())))
        return timedOut();
    if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        return {};

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString output = decoder.decode(git.readAllStandardOutput());
    if (decoder.hasError())
        return {};
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return {};
    return {trimmed, false};
}

DiffStat parseDiffStat(const std::optional<QString>& text)
{
    if (!text)
        return {};
    static const QRegularExpression insertions(QStringLiteral("(\\d+) insertion"));
    static const QRegularExpression deletions(QStringLiteral("(\\d+) deletion"));
    return {leadingNumber(*text, insertions), leadingNumber(*text, deletions)};
}
