#pragma once

#include "core/agenttool.h"
#include "sessions/tovsession.h"
#include "sessions/walcheckpointer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// What the transcript index back-fill learned from one past transcript. Times are texts as the
// transcript wrote them.
struct TranscriptEntry {
    QString sessionID;
    QString projectDir;
    QString projectName;
    std::optional<QString> gitBranch;
    QString prompts;
    QString toolHistory;
    std::optional<QString> summary;
    std::optional<QString> startedAt;
    std::optional<QString> endedAt;
    QString transcriptPath;
};

// A transcript file as it stood when the back-fill read it: a file with the same size and modification time
// is taken to hold the same.
struct TranscriptFileStamp {
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    friend bool operator==(const TranscriptFileStamp&, const TranscriptFileStamp&) = default;
};

// A stored session returned by the recent-sessions list and by search. The session is a new object built
// from the row, never the registry's object of the same id; it has no parent and belongs to the main
// thread whichever thread ran the query.
struct SessionSearchResult {
    std::shared_ptr<TovSession> session;
    double rank = 0;                    // bm25, smaller is better; 0 in the recent list
    std::optional<QString> snippet;     // the summary of the session's index row
};

// The session store as the registry, the application delegate and the back-fill hold it.
class SessionStoring
{
public:
    virtual ~SessionStoring() = default;

    // Opens the database, sets its pragmas and creates the schema. Called once, before anything else.
    virtual void open() = 0;
    virtual void close() = 0;

    // Sessions updated in the last 24 hours, newest first, optionally of one agent tool only; new objects
    // without a parent that belong to the main thread, owned by the caller.
    virtual std::vector<std::unique_ptr<TovSession>> loadAll(std::optional<AgentTool> filter = std::nullopt) = 0;
    // Inserts the session's row or updates the existing one.
    virtual void save(const TovSession& session) = 0;
    // Saves each session, all in one transaction where the store has them.
    virtual void saveAll(const QList<const TovSession*>& sessions)
    {
        for (const TovSession* session : sessions)
            save(*session);
    }
    // Keeps the `keep` most recently updated rows and their index rows.
    virtual void prune(int keep) = 0;
    // The prompts the session's row holds, oldest first; none without a row.
    virtual QStringList promptHistory(const QString& sessionID)
    {
        Q_UNUSED(sessionID);
        return {};
    }

    virtual QList<SessionSearchResult> recentSessions(int limit) = 0;
    virtual QList<SessionSearchResult> search(const QString& query, int limit) = 0;
    // Replaces the index row of a session that has a row.
    virtual void updateSearchIndex(const QString& sessionID, const std::optional<QString>& prompts,
                                   const std::optional<QString>& toolHistory,
                                   const std::optional<QString>& summary) = 0;
    // Sessions without an index row.
    virtual QStringList unindexedSessionIDs() = 0;
    virtual void clearSearchIndex() = 0;
    virtual QSet<QString> indexedSessionIDs() = 0;
    // Gives a past session found in a transcript a row (when it has none) and an index row.
    virtual void importTranscriptEntry(const TranscriptEntry& entry) = 0;
    // Transcript files the back-fill read and could not index (no prompt, not UTF-8, not a regular file), by
    // path, as they stood then, so that they are read again only once they change. Cleared with the index.
    virtual QHash<QString, TranscriptFileStamp> unindexableTranscripts() { return {}; }
    virtual void rememberUnindexableTranscript(const QString& path, const TranscriptFileStamp& stamp)
    {
        Q_UNUSED(path);
        Q_UNUSED(stamp);
    }
    // Which session started each session that another session's agent started, kept beside the rows so
    // that a row restored after a restart still says so (its agent may by then have outlived the other).
    // None forgets it. Pruned with the rows.
    virtual void saveStartedBy(const QString& sessionID, const std::optional<StartingSession>& startedBy)
    {
        Q_UNUSED(sessionID);
        Q_UNUSED(startedBy);
    }
    virtual QHash<QString, StartingSession> startedBy() { return {}; }
};

// Sessions in SQLite ("tov.db"): table "sessions" and the FTS5 table "session_search". One mutex is held
// by each operation for its whole length, so operations may be called from any thread and never overlap
// on the connection. No operation calls another. With no open database every operation does nothing and
// queries return nothing.
class SessionStore : public SessionStoring
{
public:
    using Clock = std::function<QDateTime()>;

    // The database in Tov's data folder: applicationSupportDirectory() + "/tov.db".
    SessionStore();
    explicit SessionStore(const QString& dbPath, Clock clock = {});
    ~SessionStore() override;

    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    QString dbPath() const { return m_dbPath; }

    void open() override;
    void close() override;
    std::vector<std::unique_ptr<TovSession>> loadAll(std::optional<AgentTool> filter = std::nullopt) override;
    void save(const TovSession& session) override;
    void saveAll(const QList<const TovSession*>& sessions) override;
    void prune(int keep) override;
    QStringList promptHistory(const QString& sessionID) override;
    QList<SessionSearchResult> recentSessions(int limit) override;
    QList<SessionSearchResult> search(const QString& query, int limit) override;
    void updateSearchIndex(const QString& sessionID, const std::optional<QString>& prompts,
                           const std::optional<QString>& toolHistory,
                           const std::optional<QString>& summary) override;
    QStringList unindexedSessionIDs() override;
    void clearSearchIndex() override;
    QSet<QString> indexedSessionIDs() override;
    void importTranscriptEntry(const TranscriptEntry& entry) override;
    QHash<QString, TranscriptFileStamp> unindexableTranscripts() override;
    void rememberUnindexableTranscript(const QString& path, const TranscriptFileStamp& stamp) override;
    void saveStartedBy(const QString& sessionID, const std::optional<StartingSession>& startedBy) override;
    QHash<QString, StartingSession> startedBy() override;

    // The FTS5 expression a typed query becomes: each piece a quoted prefix term ("main.cpp"*), all of
    // them required. Empty when nothing is left to search for.
    static QString searchExpression(const QString& query);
    // The one time form of the database: UTC, milliseconds, "Z" (2026-01-31T09:05:00.250Z).
    static QString dateText(const QDateTime& time);
    // Reads that form only; any other text is unreadable.
    static std::optional<QDateTime> parseDateText(const QString& text);

private:
    QDateTime now() const;
    // Moves aside, before the first write, a database that is not Tov's or not sound, with its write-ahead
    // log and shared memory, and a log that is not the database's; the user is told. With the mutex held.
    void setAsideWhatCannotBeUsed();
    // With the mutex held and the database open.
    void saveRow(const TovSession& session);
    sqlite3_stmt* keptStatement(sqlite3_stmt*& kept, const QString& sql);

    const QString m_dbPath;
    const Clock m_clock;
    QMutex m_mutex;
    sqlite3* m_db = nullptr;
    // Prepared once, finalized at close: the save runs for every hook event.
    sqlite3_stmt* m_saveStatement = nullptr;
    sqlite3_stmt* m_saveContextStatement = nullptr;
    // The prompt history each session's row holds, as this store last wrote it.
    QHash<QString, QStringList> m_writtenHistories;
    WalCheckpointer m_checkpointer;
};
