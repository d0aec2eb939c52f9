/*
 * Runs git for a session's figures and reads its short diff statistics. runGit reduces
 * runGitProcess's result to successful, non-empty output or a timeout flag, and parseDiffStat
 * takes the two counts from that text.
 */
#include "sessions/gitstatus.h"

#include "sessions/gitrunner.h"

#include <QRegularExpression>

namespace {

qint64 leadingNumber(const QString& text, const QRegularExpression& pattern)
{
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    const QString matched = match.captured(0);
    // Only leading ASCII digits count; a number too large for qint64 fails toLongLong and yields
    // 0.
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
    const GitProcessResult result = runGitProcess(program, arguments, workingDirectory, limit);
    if (result.timedOut)
        return {std::nullopt, true};
    if (result.status != 0 || !result.standardOutput || result.standardOutput->isEmpty())
        return {};
    return {result.standardOutput, false};
}

DiffStat parseDiffStat(const std::optional<QString>& text)
{
    if (!text)
        return {};
    static const QRegularExpression insertions(QStringLiteral("(\\d+) insertion"));
    static const QRegularExpression deletions(QStringLiteral("(\\d+) deletion"));
    // "3 files changed, 12 insertions(+), 4 deletions(-)" gives {12, 4}; with no insertions part,
    // added stays 0.
    return {leadingNumber(*text, insertions), leadingNumber(*text, deletions)};
}
