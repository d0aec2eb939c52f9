/*
 * Builds the recent-projects list from ~/.claude/projects, whose folders each stand for a project
 * path written with hyphens and hold one .jsonl transcript per session. Each folder's name is
 * mapped back to a path that exists, its transcripts are dated by modification time and given
 * their first user prompt, and both projects and sessions are ordered newest first.
 */
#include "sessions/recentprojects.h"

#include "platform/regularfile.h"
#include "sessions/transcriptparser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Only the first 8192 bytes are searched for the first prompt, which is cut to 80 characters; at
// most five sessions are kept per project.
constexpr qint64 kFirstMessageBytes = 8192;
constexpr qsizetype kFirstMessageLength = 80;
constexpr qsizetype kSessionsPerProject = 5;

const QDir::Filters kEverything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

// None when the folder is missing or unreadable, an empty list when it is merely empty.
std::optional<QStringList> listFolder(const QString& path)
{
    const QDir folder(path);
    if (!folder.exists() || !folder.isReadable())
        return std::nullopt;
    return folder.entryList(kEverything, QDir::Unsorted);
}

std::optional<QString> findProjectPath(const QString& entryName)
{
    QString direct = entryName;
    direct.replace(QLatin1Char('-'), QLatin1Char('/'));
    if (QFileInfo::exists(direct))
        return direct;
    // The name is split at every hyphen, the part before the first hyphen is dropped, and the rest
    // is resolved from the root.
    QStringList parts = entryName.split(QLatin1Char('-'));
    if (parts.size() <= 1)
        return std::nullopt;
    parts.removeFirst();
    return resolveProjectPath(0, QString(), parts);
}

// Newest first; a stable sort keeps the listing order among equal times.
constexpr auto newerFirst = [](const auto& a, const auto& b) { return a.lastUsed > b.lastUsed; };

QList<RecentSession> sessionsOf(const QString& folderPath)
{
    QList<RecentSession> sessions;
    for (const QString& name : listFolder(folderPath).value_or(QStringList())) {
        if (!name.endsWith(QLatin1String(".jsonl")))
            continue;
        const QString path = folderPath + QLatin1Char('/') + name;
        const QFileInfo info(path);
        const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
        // A file gone since the listing gets an invalid time and is skipped.
        if (!modified.isValid())
            continue;
        // chopped(6) drops ".jsonl", leaving the session's name.
        sessions.append({name.chopped(6), modified, readFirstUserMessage(path)});
    }
    std::stable_sort(sessions.begin(), sessions.end(), newerFirst);
    return sessions;
}

} // namespace

QList<RecentProject> loadRecentProjects(int limit)
{
    const QString projectsFolder = QDir::homePath() + QStringLiteral("/.claude/projects");
    const std::optional<QStringList> entries = listFolder(projectsFolder);
    if (!entries)
        return {};
    QList<RecentProject> projects;
    for (const QString& entryName : *entries) {
        const QString folderPath = projectsFolder + QLatin1Char('/') + entryName;
        if (!QFileInfo(folderPath).isDir())
            continue;
        const std::optional<QString> path = findProjectPath(entryName);
        if (!path)
            continue;
        const QList<RecentSession> sessions = sessionsOf(folderPath);
        if (sessions.isEmpty())
            continue;
        // The project's time is its newest session's, which sessionsOf's sort puts first.
        projects.append({entryName, *path, lastPathComponent(*path), sessions.first().lastUsed,
                         sessions.mid(0, kSessionsPerProject)});
    }
    std::stable_sort(projects.begin(), projects.end(), newerFirst);
    // The limit is clamped to 0..count: a negative limit gives an empty list, a large one every
    // project.
    return projects.first(std::clamp<qsizetype>(limit, 0, projects.size()));
}

// For parts [srv, my, app] the first part always follows "/", and each later part is tried
// hyphen-joined before slash-joined: "/srv-my-app", "/srv-my/app", "/srv/my-app", "/srv/my/app",
// skipping paths under a non-folder; the first that exists wins.
std::optional<QString> resolveProjectPath(int index, const QString& prefix, const QStringList& parts)
{
    if (index >= parts.size()) {
        if (QFileInfo::exists(prefix))
            return prefix;
        return std::nullopt;
    }
    const QString& part = parts.at(index);
    if (index >= 1) {
        if (auto found = resolveProjectPath(index + 1, prefix + QLatin1Char('-') + part, parts))
            return found;
        // Nothing can exist below a path that is not a folder.
        if (!QFileInfo(prefix).isDir())
            return std::nullopt;
    }
    return resolveProjectPath(index + 1, prefix + QLatin1Char('/') + part, parts);
}

std::optional<QString> readFirstUserMessage(const QString& path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return std::nullopt;
    const QByteArray head = file.read(kFirstMessageBytes);
    file.close();
    // A cut through a character at the byte limit only spoils the last, incomplete line.
    const QByteArrayView bytes =
        head.size() == kFirstMessageBytes ? withoutIncompleteTrailingSequence(head) : QByteArrayView(head);
    if (!decodeUtf8Strictly(bytes))
        return std::nullopt;
    for (const QByteArrayView piece : splitTranscriptLines(bytes)) {
        const QString line = trimmedSpacesAndTabs(QString::fromUtf8(piece));
        if (line.isEmpty())
            continue;
        const std::optional<QJsonObject> record = parseJsonObject(line.toUtf8());
        // Lines that are not JSON objects, or not user records, are skipped rather than fatal.
        if (!record || record->value(QLatin1String("type")).toString() != QLatin1String("user"))
            continue;
        const QJsonValue content = record->value(QLatin1String("message")).toObject().value(QLatin1String("content"));
        // Content that is not a plain string, such as a list of parts, is passed over.
        if (!content.isString())
            continue;
        const QString prompt = content.toString().trimmed();
        if (!prompt.isEmpty())
            return cutWithEllipsis(prompt, kFirstMessageLength);
    }
    return std::nullopt;
}
