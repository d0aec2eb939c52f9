#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One past session of a recent project.
struct RecentSession {
    QString id;                            // the transcript's file name without ".jsonl"
    QDateTime lastUsed;                    // the transcript's modification time
    std::optional<QString> firstMessage;   // the first text prompt, at most 80 characters

    friend bool operator==(const RecentSession&, const RecentSession&) = default;
};

// A project folder found in the agent's transcripts, with its newest sessions.
struct RecentProject {
    QString id;      // the folder's name under ~/.claude/projects
    QString path;    // the project's folder on disk
    QString name;    // the last component of `path`
    QDateTime lastUsed;
    QList<RecentSession> sessions;   // newest first, at most 5

    friend bool operator==(const RecentProject&, const RecentProject&) = default;
};

// The projects of ~/.claude/projects, newest first, at most `limit` (a negative limit counts as 0). Never
// fails: whatever cannot be read is left out. Runs on the caller's thread.
QList<RecentProject> loadRecentProjects(int limit);

// The first existing path made by joining the parts from `index` on to `prefix`, each with "-" or "/"
// ("-" tried first; at index 0 only "/"). A "/" join is only tried after an existing folder, so the
// search costs what exists, not 2^parts.
std::optional<QString> resolveProjectPath(int index, const QString& prefix, const QStringList& parts);

// The first user prompt given as text in the first 8192 bytes of a transcript, trimmed, cut to 80
// characters ("…" ending a longer one). System tags are left in.
std::optional<QString> readFirstUserMessage(const QString& path);
