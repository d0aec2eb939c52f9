#pragma once

#include "core/agenttool.h"
#include "core/savetrouble.h"
#include "platform/regularfile.h"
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

// What the store holds of one session, read before the registry goes on with it: its row (none when it has
// none; its prompt history as stored, unbounded) and the tools its index row lists.
struct StoredSession {
    std::optional<TovSessionRecord> row;
    QStringList tools;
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
    // Inserts the session's row or updates the existing one. A save that cannot be written (a full or
    // read-only data folder) is kept by the store and written by retryUnsaved().
    virtual void save(const TovSession& session) = 0;
    // Saves each session, all in one transaction where the store has them.
    virtual void saveAll(const QList<const TovSession*>& sessions)
    {
        for (const TovSession* session : sessions)
            save(*session);
    }
    // Keeps the rows of the sessions in `kept` (alive, waiting on a request, shown on a chat page) whatever
    // their age, and of the others the `keep` most recently updated; index rows go with their rows.
    virtual void prune(int keep, const QSet<QString>& kept) = 0;
    // Writes what could not be written before (a full or read-only data folder), the database opened again
    // first where it must be; nothing while all is written. The registry calls it every few seconds.
    virtual void retryUnsaved() {}
    // Whether the store opened a new database at its path since it was last asked, the file it wrote having
    // been removed or replaced there: the registry then writes every session it holds again.
    virtual bool takeReplaced() { return false; }
    // What the store holds of the session; none when the store cannot be read (a data folder that cannot be
    // opened). Until a read of it succeeds, the session's row and index row wait in memory: a row written
    // from what the registry saw meanwhile would replace the prompts and tools stored before.
    virtual std::optional<StoredSession> storedSession(const QString& sessionID)
    {
        Q_UNUSED(sessionID);
        return StoredSession{};
    }

    virtual QList<SessionSearchResult> recentSessions(int limit) = 0;
    virtual QList<SessionSearchResult> search(const QString& query, int limit) = 0;
    // Replaces the index row of a session that has a row.
    virtual void updateSearchIndex(const QString& sessionID, const std::optional<QString>& prompts,
                                   const std::optional<QString>& toolHistory,
                                   const std::optional<QString>& summary) = 0;
    // Sessions without an index row.
    virtual QStringList unindexedSessionIDs() = 0;
    // Gives every session without an index row one, from what its row holds: its prompts (a row of an
    // earlier version: its last one) and, as the summary, its last message, else its last prompt. Returns
    // how many it indexed.
    virtual int catchUpSearchIndex() { return 0; }
    virtual void clearSearchIndex() = 0;
    virtual QSet<QString> indexedSessionIDs() = 0;
    // Gives a past session found in a transcript a row (when it has none) and an index row.
    virtual void importTranscriptEntry(const TranscriptEntry& entry) = 0;
    // The same, and the session's earlier index rows go in the same step: a re-index replaces rows, and a
    // session it finds no transcript for keeps its own. What search found in the earlier rows it still
    // finds: their lines and words the transcript lacks are kept in the new row, and so is their summary.
    virtual void reimportTranscriptEntry(const TranscriptEntry& entry) { importTranscriptEntry(entry); }
    // Transcript files the back-fill read and could not index (no prompt, not UTF-8, not a regular file), by
    // path, as they stood then, so that they are read again only once they change. Cleared with the index,
    // and by forgetUnindexableTranscripts (a re-index reads every transcript).
    virtual QHash<QString, TranscriptFileStamp> unindexableTranscripts() { return {}; }
    virtual void forgetUnindexableTranscripts() {}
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
//
// A write the data folder refuses (full, read-only, gone) changes nothing in the database: the session's
// row and index row as they were to be written are kept in memory, the user is told once (UserNotices),
// and retryUnsaved() writes them, opening the database again first when the connection can no longer
// write (a folder that was read-only). Once all is written the notice goes.
//
// Before each write (and at each retryUnsaved()) the store asks whether its path still names the file it
// has open (one stat, device and inode): a database removed with its folder, or replaced, would otherwise
// take every write into a file gone at exit. It then opens the path again as at start (the folder made
// again; what stands there and is not a sound database of Tov's set aside), tells the user once, and
// takeReplaced() tells the registry to write what it holds. Every operation's statements
// read each index row through the full-text index or the rowid, and each pass over the store is one pass:
// the time of an operation grows at most in proportion to the store.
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
    void prune(int keep, const QSet<QString>& kept) override;
    void retryUnsaved() override;
    bool takeReplaced() override;
    std::optional<StoredSession> storedSession(const QString& sessionID) override;
    QList<SessionSearchResult> recentSessions(int limit) override;
    QList<SessionSearchResult> search(const QString& query, int limit) override;
    void updateSearchIndex(const QString& sessionID, const std::optional<QString>& prompts,
                           const std::optional<QString>& toolHistory,
                           const std::optional<QString>& summary) override;
    QStringList unindexedSessionIDs() override;
    int catchUpSearchIndex() override;
    void clearSearchIndex() override;
    QSet<QString> indexedSessionIDs() override;
    void importTranscriptEntry(const TranscriptEntry& entry) override;
    void reimportTranscriptEntry(const TranscriptEntry& entry) override;
    QHash<QString, TranscriptFileStamp> unindexableTranscripts() override;
    void forgetUnindexableTranscripts() override;
    void rememberUnindexableTranscript(const QString& path, const TranscriptFileStamp& stamp) override;
    void saveStartedBy(const QString& sessionID, const std::optional<StartingSession>& startedBy) override;
    QHash<QString, StartingSession> startedBy() override;

    // Whether writes wait in memory for retryUnsaved().
    bool hasUnsaved() const;

    // The FTS5 expression a typed query becomes: each piece a quoted prefix term ("main.cpp"*), all of
    // them required. Empty when nothing is left to search for.
    static QString searchExpression(const QString& query);
    // The one time form of the database: UTC, milliseconds, "Z" (2026-01-31T09:05:00.250Z).
    static QString dateText(const QDateTime& time);
    // Reads that form only; any other text is unreadable.
    static std::optional<QDateTime> parseDateText(const QString& text);

private:
    // The values of an index update, kept while it cannot be written.
    struct IndexUpdate {
        std::optional<QString> prompts, toolHistory, summary;
    };

    QDateTime now() const;
    // Opens the database at the path again when the path no longer names the file open (see the class).
    // With the mutex held.
    void reopenIfReplaced();
    // Moves aside, before the first write, a database that is not Tov's or not sound, with its write-ahead
    // log and shared memory, and a log that is not the database's; the user is told. With the mutex held.
    void setAsideWhatCannotBeUsed();
    // open() and close() with the mutex held.
    void openLocked();
    void closeLocked();
    // With the mutex held and the database open. A row that cannot be written, or whose stored form was
    // not read yet, waits in m_unsavedRows (false then).
    bool saveRow(const TovSession& session);
    // The statements of an import, with the mutex held and the database open; the index row holds the texts
    // of `indexed` (the entry itself unless given). `checked`: false when one of them failed (otherwise
    // their results are ignored, as an import has always done).
    bool importEntry(const TranscriptEntry& entry, bool checked, const TranscriptEntry* indexed = nullptr);
    // The look-up, delete and insert of an index update, in one transaction unless one runs; the result of
    // the step that failed, or SQLITE_DONE (also when the session has no row). With the mutex held.
    int writeIndexRow(const QString& sessionID, const IndexUpdate& update);
    // What a failed write says of the data folder: one it refuses (full, read-only, gone) is told once, and
    // the connection is opened again before the next try when it can no longer write. True for such a
    // failure: its row waits to be written. With the mutex held.
    bool noteWriteFailure(int code);
    // A write went through: once nothing waits, saving works again.
    void noteWritten();
    sqlite3_stmt* keptStatement(sqlite3_stmt*& kept, const QString& sql);

    const QString m_dbPath;
    const QByteArray m_encodedPath;
    const Clock m_clock;
    mutable QMutex m_mutex;
    sqlite3* m_db = nullptr;
    // open() ran: a store never opened writes nothing and keeps nothing.
    bool m_opened = false;
    bool m_reopen = false;
    // The writes the data folder refused, by session id, in their latest form.
    QHash<QString, TovSessionRecord> m_unsavedRows;
    QHash<QString, IndexUpdate> m_unsavedIndexRows;
    // Sessions whose stored form could not be read (storedSession): their writes wait until it has been.
    QSet<QString> m_unreadIDs;
    // The database file, its write-ahead log and shared memory as the connection opened them, and whether it
    // opened the path again since takeReplaced() last asked.
    std::optional<FileIdentity> m_fileIdentity;
    std::optional<FileIdentity> m_logIdentity;
    std::optional<FileIdentity> m_sharedMemoryIdentity;
    bool m_replaced = false;
    SaveTrouble m_trouble;
    // Prepared once, finalized at close: the save runs for every hook event.
    sqlite3_stmt* m_saveStatement = nullptr;
    sqlite3_stmt* m_saveContextStatement = nullptr;
    // The prompt history and the tool's whole text each session's row holds, as this store last wrote them.
    struct WrittenRow {
        QStringList history;
        QString toolText;
        QString requestText;
    };
    QHash<QString, WrittenRow> m_writtenRows;
    WalCheckpointer m_checkpointer;
};
