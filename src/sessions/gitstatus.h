#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// How the registry runs git for a session's branch and change figures.
struct GitSettings {
    QString program = QStringLiteral("/usr/bin/git");
    std::chrono::milliseconds branchLimit{2000};
    std::chrono::milliseconds diffLimit{10000};
};

struct GitOutput {
    // git's standard output, trimmed; absent when git could not start, failed, printed nothing or
    // printed something that is not UTF-8.
    std::optional<QString> text;
    // The time limit passed and git was killed.
    bool timedOut = false;
};

// Git's standard output for a query that succeeded (see runGitProcess). Blocks the calling thread.
GitOutput runGit(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                 std::chrono::milliseconds limit);

// Lines inserted and deleted, as git diff --shortstat prints them.
struct DiffStat {
    qint64 added = 0;
    qint64 removed = 0;
    friend bool operator==(const DiffStat&, const DiffStat&) = default;
};

// Reads "(N) insertion" and "(N) deletion" from git's short statistics; a missing part, or no text, is 0.
DiffStat parseDiffStat(const std::optional<QString>& text);
