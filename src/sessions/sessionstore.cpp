#include "sessions/sessionstore.h"

#include "core/debuglog.h"
#include "core/usernotices.h"
#include "platform/appsupport.h"
#include "platform/ownerfile.h"
#include "platform/regularfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How a save treats a column of a row that already exists.
enum class OnUpdate { key, replaced, keptWhenNull, neverChanged };

struct Column {
    const char* name;
    const char* declaration;
    OnUpdate onUpdate;
};

// The columns of "sessions", in table order; the row reader, the save and the schema all follow it.
constexpr Column sessionColumns[] = {
    {"id", "TEXT PRIMARY KEY", OnUpdate::key},
    {"session_id", "TEXT", OnUpdate::keptWhenNull},
    {"agent_tool", "TEXT NOT NULL DEFAULT 'claude-code'", OnUpdate::replaced},
    {"project_dir", "TEXT", OnUpdate::keptWhenNull},
    {"project_name", "TEXT", OnUpdate::keptWhenNull},
    {"status", "TEXT", OnUpdate::replaced},
    {"terminal_type", "TEXT", OnUpdate::replaced},
    {"terminal_session_id", "TEXT", OnUpdate::replaced},
    {"terminal_pid", "INTEGER", OnUpdate::replaced},
    {"shell_pid", "INTEGER", OnUpdate::replaced},
    {"active_subagent_count", "INTEGER DEFAULT 0", OnUpdate::replaced},
    {"is_compacting", "INTEGER DEFAULT 0", OnUpdate::replaced},
    {"last_tool_name", "TEXT", OnUpdate::replaced},
    {"last_prompt", "TEXT", OnUpdate::keptWhenNull},
    {"last_message", "TEXT", OnUpdate::replaced},
    {"transcript_path", "TEXT", OnUpdate::keptWhenNull},
    {"pid_start_time", "REAL", OnUpdate::replaced},
    {"git_branch", "TEXT", OnUpdate::keptWhenNull},
    {"telegram_topic_id", "INTEGER", OnUpdate::keptWhenNull},
    {"created_at", "TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))", OnUpdate::neverChanged},
    {"updated_at", "TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))", OnUpdate::replaced},
    {"ended_at", "TEXT", OnUpdate::replaced},
    // Added later, and so added to an older database at open.
    {"tool_detail", "TEXT", OnUpdate::replaced},
    // Written only when it changed since this store last wrote it (see saveRow): NULL keeps it.
    {"prompt_history", "TEXT", OnUpdate::keptWhenNull},
    // The whole text of the latest tool use (its command, path or URL), which can be long: written, like
    // the prompt history, only when it changed since this store last wrote it. An empty text is none.
    {"tool_text", "TEXT", OnUpdate::keptWhenNull},
    // 1 when tool_text came whole; a row stored before these columns has 0 and offers no Allow by keys.
    {"tool_text_whole", "INTEGER NOT NULL DEFAULT 0", OnUpdate::replaced},
    // The whole request of the latest tool use, every field of its input that changes what it does
    // (WholeRequest::of), written as tool_text is; it came whole when tool_text_whole says so. A row stored
    // before it has none, and its request is answered from the chat page or the terminal.
    {"request_text", "TEXT", OnUpdate::keptWhenNull},
};
constexpr int sessionColumnCount = int(std::size(sessionColumns));

QString columnList(const QString& prefix = QString())
{
    QStringList names;
    for (const Column& column : sessionColumns)
        names.append(prefix + QLatin1String(column.name));
    return names.join(QStringLiteral(", "));
}

QString createSessionsTableSql()
{
    QStringList declarations;
    for (const Column& column : sessionColumns)
        declarations.append(QLatin1String(column.name) + u' ' + QLatin1String(column.declaration));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS sessions (") + declarations.join(QStringLiteral(", "))
        + u')';
}

QString saveSql()
{
    QStringList placeholders;
    QStringList updates;
    for (const Column& column : sessionColumns) {
        placeholders.append(QStringLiteral("?"));
        const QString name = QLatin1String(column.name);
        if (column.onUpdate == OnUpdate::replaced)
            updates.append(name + QStringLiteral(" = excluded.") + name);
        else if (column.onUpdate == OnUpdate::keptWhenNull)
            updates.append(name + QStringLiteral(" = COALESCE(excluded.") + name + QStringLiteral(", ") + name + u')');
    }
    return QStringLiteral("INSERT INTO sessions (") + columnList() + QStringLiteral(") VALUES (")
        + placeholders.join(QStringLiteral(", ")) + QStringLiteral(") ON CONFLICT(id) DO UPDATE SET ")
        + updates.join(QStringLiteral(", "));
}

const QString searchColumns =
    QStringLiteral("session_id, project_name, project_dir, git_branch, prompts, tool_history, summary");
// Every search term is a prefix query, and a short prefix ("t*" from "can't") would otherwise merge the
// lists of every word it begins: indexes of the one- and two-character prefixes answer those directly.
// They change no result, and any FTS5 reader reads the table as before.
const QString searchTableOptions = QStringLiteral("prefix='1 2'");
QString createSearchTableSql(const QString& name)
{
    return QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS ") + name + QStringLiteral(" USING fts5(")
        + searchColumns + QStringLiteral(", ") + searchTableOptions + u')';
}
// The context window each session's agent reported, kept beside the sessions table, whose columns other
// programs and older versions read, so that a reloaded session is measured against its own window.
const QString createContextTableSql = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS session_context ("
    "session_id TEXT PRIMARY KEY, context_window_size INTEGER NOT NULL)");
const QString saveContextSql = QStringLiteral(
    "INSERT INTO session_context (session_id, context_window_size) VALUES (?, ?) "
    "ON CONFLICT(session_id) DO UPDATE SET context_window_size = excluded.context_window_size");
// The session that started a session, for the sessions another session's agent started: few rows, written
// once each, beside the sessions table (whose columns other programs and older versions read).
const QString createStartedByTableSql = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS session_started_by ("
    "session_id TEXT PRIMARY KEY, started_by TEXT NOT NULL, started_by_title TEXT NOT NULL)");
// Transcripts the back-fill could not index, kept so that an unchanged one is not read at every start.
const QString createUnindexableTableSql = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS unindexable_transcripts ("
    "path TEXT PRIMARY KEY, size INTEGER NOT NULL, modified_ns INTEGER NOT NULL)");
const QString createIndexesSql = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_sessions_agent_tool ON sessions(agent_tool);"
    "CREATE INDEX IF NOT EXISTS idx_sessions_updated_at ON sessions(updated_at);"
    "CREATE INDEX IF NOT EXISTS idx_sessions_session_id ON sessions(session_id);");

QString errorMessage(sqlite3* db)
{
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
}

bool execute(sqlite3* db, const QString& sql)
{
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One prepared statement, finalized when it goes out of scope. Bind positions count from 1.
class Statement
{
public:
    Statement(sqlite3* db, const QString& sql)
    {
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    // A statement prepared once and kept by the store: at the end of this use it is only reset, for the next.
    explicit Statement(sqlite3_stmt* kept)
        : m_stmt(kept)
        , m_kept(true)
    {
    }
    ~Statement()
    {
        if (!m_kept) {
            sqlite3_finalize(m_stmt);
        } else if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isPrepared() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }
    int step() { return sqlite3_step(m_stmt); }

    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const std::optional<QString>& text)
    {
        if (text)
            bind(index, *text);
        else
            sqlite3_bind_null(m_stmt, index);
    }
    void bind(int index, std::optional<qint64> value)
    {
        if (value)
            sqlite3_bind_int64(m_stmt, index, *value);
        else
            sqlite3_bind_null(m_stmt, index);
    }
    void bind(int index, std::optional<double> value)
    {
        if (value)
            sqlite3_bind_double(m_stmt, index, *value);
        else
            sqlite3_bind_null(m_stmt, index);
    }
    void bindInt(int index, int value) { sqlite3_bind_int(m_stmt, index, value); }

    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::optional<QString> text(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column));
    }
    std::optional<qint64> integer(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        return sqlite3_column_int64(m_stmt, column);
    }
    std::optional<double> real(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        return sqlite3_column_double(m_stmt, column);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    bool m_kept = false;
};

// The values of one row of "session_search", in column order.
struct IndexRow {
    QString sessionID;
    std::optional<QString> projectName, projectDir, gitBranch, prompts, toolHistory, summary;
};

// Inserts one index row; the step's result, or none when the statement does not prepare.
std::optional<int> insertIndexRow(sqlite3* db, const IndexRow& row)
{
    Statement insert(db, QStringLiteral("INSERT INTO session_search(session_id, project_name, project_dir, "
                                        "git_branch, prompts, tool_history, summary) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    if (!insert.isPrepared())
        return std::nullopt;
    insert.bind(1, row.sessionID);
    insert.bind(2, row.projectName);
    insert.bind(3, row.projectDir);
    insert.bind(4, row.gitBranch);
    insert.bind(5, row.prompts);
    insert.bind(6, row.toolHistory);
    insert.bind(7, row.summary);
    return insert.step();
}

// The index rows of one session, (rowid, summary) in the index's order. The full-text table has no index on
// session_id, so a look-up by it reads every index row: the rows are found through the full-text index by the
// id's words instead (ASCII letters and digits always make words, so they find every row that holds the id),
// and each is then compared whole. Only an id without such words is looked for row by row.
class IndexRowsOf
{
public:
    explicit IndexRowsOf(sqlite3* db)
        : m_byWords(db, QStringLiteral("SELECT rowid, summary FROM session_search WHERE session_search MATCH ? AND "
                                       "session_id = ?"))
        , m_byScan(db, QStringLiteral("SELECT rowid, summary FROM session_search WHERE session_id = ?"))
    {
    }

    bool isPrepared() const { return m_byScan.isPrepared(); }

    struct Row {
        qint64 rowid;
        std::optional<QString> summary;
    };
    // None when the look-up failed.
    std::optional<QList<Row>> find(const QString& id)
    {
        const bool hasWords =
            std::any_of(id.begin(), id.end(), [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
        if (hasWords && m_byWords.isPrepared()) {
            QString phrase = id;
            phrase.replace(u'"', QStringLiteral("\"\""));
            m_byWords.bind(1, QStringLiteral("{session_id}: \"") + phrase + u'"');
            m_byWords.bind(2, id);
            if (std::optional<QList<Row>> rows = read(m_byWords))
                return rows;
        }
        m_byScan.bind(1, id);
        return read(m_byScan);
    }

private:
    static std::optional<QList<Row>> read(Statement& statement)
    {
        QList<Row> rows;
        int step;
        while ((step = statement.step()) == SQLITE_ROW)
            rows.append({statement.integer(0).value_or(0), statement.text(1)});
        sqlite3_reset(statement.handle());
        if (step != SQLITE_DONE)
            return std::nullopt;
        return rows;
    }

    Statement m_byWords;
    Statement m_byScan;
};

// The words of a text as the full-text index takes it apart (runs of letters, digits and marks), case folded.
QSet<QString> indexedWords(QStringView text)
{
    QSet<QString> words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text[i] : QChar();
        const bool inWord =
            c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c.category() == QChar::Other_PrivateUse;
        if (inWord && start < 0)
            start = i;
        if (!inWord && start >= 0) {
            words.insert(text.mid(start, i - start).toString().toCaseFolded());
            start = -1;
        }
    }
    return words;
}

// `text`, then each piece of `earlier` (split at `separator`) that holds a word `text` lacks: every word
// search found in the earlier text, it still finds.
QString withPiecesOf(const QString& text, const std::optional<QString>& earlier, QChar separator)
{
    if (!earlier || earlier->isEmpty())
        return text;
    QSet<QString> words = indexedWords(text);
    QString merged = text;
    for (const QString& piece : earlier->split(separator, Qt::SkipEmptyParts)) {
        const QSet<QString> pieceWords = indexedWords(piece);
        const auto known = [&words](const QString& word) { return words.contains(word); };
        if (std::all_of(pieceWords.cbegin(), pieceWords.cend(), known))
            continue;
        if (!merged.isEmpty())
            merged += separator;
        merged += piece;
        words.unite(pieceWords);
    }
    return merged;
}

// The entry a re-index writes as the session's index row in place of its earlier ones: the transcript's texts,
// with the lines (of the tool history, the words) of the earlier rows that hold a word they lack, and the
// earlier summary (the agent's last message, where the registry wrote it). None when they cannot be read.
std::optional<TranscriptEntry> withEarlierIndexRows(sqlite3* db, const TranscriptEntry& entry)
{
    IndexRowsOf rows(db);
    Statement read(db, QStringLiteral("SELECT project_name, project_dir, git_branch, prompts, tool_history, summary "
                                      "FROM session_search WHERE rowid = ?"));
    if (!rows.isPrepared() || !read.isPrepared())
        return std::nullopt;
    const std::optional<QList<IndexRowsOf::Row>> found = rows.find(entry.sessionID);
    if (!found)
        return std::nullopt;
    TranscriptEntry merged = entry;
    std::optional<QString> earlierSummary;
    for (const IndexRowsOf::Row& row : *found) {
        sqlite3_bind_int64(read.handle(), 1, row.rowid);
        if (read.step() != SQLITE_ROW)
            return std::nullopt;
        merged.projectName = withPiecesOf(merged.projectName, read.text(0), u'\n');
        merged.projectDir = withPiecesOf(merged.projectDir, read.text(1), u'\n');
        const QString branch = withPiecesOf(merged.gitBranch.value_or(QString()), read.text(2), u'\n');
        merged.gitBranch = branch.isEmpty() ? merged.gitBranch : std::optional<QString>(branch);
        merged.prompts = withPiecesOf(merged.prompts, read.text(3), u'\n');
        merged.toolHistory = withPiecesOf(merged.toolHistory, read.text(4), u' ');
        if (!earlierSummary)
            earlierSummary = read.text(5);
        sqlite3_reset(read.handle());
    }
    if (earlierSummary)
        merged.summary = earlierSummary;
    return merged;
}

// Deletes the session's index rows: SQLITE_DONE, or the code of the step that failed.
int deleteIndexRows(sqlite3* db, const QString& sessionID)
{
    IndexRowsOf rows(db);
    Statement remove(db, QStringLiteral("DELETE FROM session_search WHERE rowid = ?"));
    if (!rows.isPrepared() || !remove.isPrepared())
        return sqlite3_errcode(db);
    const std::optional<QList<IndexRowsOf::Row>> found = rows.find(sessionID);
    if (!found)
        return sqlite3_errcode(db);
    for (const IndexRowsOf::Row& row : *found) {
        sqlite3_bind_int64(remove.handle(), 1, row.rowid);
        if (const int step = remove.step(); step != SQLITE_DONE)
            return step;
        sqlite3_reset(remove.handle());
    }
    return SQLITE_DONE;
}

// The prompt history as stored: a JSON array of texts.
// Two texts are the same when they share their characters (a session hands its text on unchanged), else
// when they compare equal.
bool sameText(const QString& a, const QString& b)
{
    return (a.size() == b.size() && a.constData() == b.constData()) || a == b;
}

QString promptHistoryText(const QStringList& prompts)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(prompts)).toJson(QJsonDocument::Compact));
}

// Whatever is not a JSON array of texts reads as no history; entries that are not texts are passed over.
QStringList promptHistoryFromText(const std::optional<QString>& text)
{
    QStringList prompts;
    if (!text)
        return prompts;
    for (const QJsonValue& entry : QJsonDocument::fromJson(text->toUtf8()).array()) {
        if (entry.isString())
            prompts.append(entry.toString());
    }
    return prompts;
}

int clampedToInt32(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// The fields of the first columns of a row, which are the table's columns in table order; the prompt
// history as stored.
TovSessionRecord readRecord(const Statement& row, const QDateTime& now)
{
    const QString id = row.text(0).value_or(QStringLiteral("unknown"));
    const QString toolText = row.text(2).value_or(QStringLiteral("claude-code"));
    const AgentTool tool = agentToolFromText(toolText).value_or(AgentTool::unknown);
    const SessionState state = sessionStateFromStoredStatus(row.text(5).value_or(QStringLiteral("launching")));
    const auto dateOrNow = [&](int column) {
        const auto text = row.text(column);
        return (text ? SessionStore::parseDateText(*text) : std::nullopt).value_or(now);
    };
    const std::optional<QString> endedText = row.text(21);

    TovSessionRecord record;
    record.id = id;
    record.agentTool = tool;
    record.terminalType = row.text(6);
    record.terminalSessionID = row.text(7);
    record.state = state;
    record.projectName = row.text(4);
    record.cwd = row.text(3);
    record.lastPrompt = row.text(13);
    record.toolName = row.text(12);
    record.pid = row.integer(8);
    record.pidStartTime = row.real(16);
    record.lastMessage = row.text(14);
    record.lastUpdated = dateOrNow(20);
    record.startedAt = dateOrNow(19);
    record.shellPid = row.integer(9);
    record.transcriptPath = row.text(15);
    record.gitBranch = row.text(17);
    record.telegramTopicID = row.integer(18);
    record.activeSubagentCount = row.isNull(10) ? 0 : sqlite3_column_int(row.handle(), 10);
    record.isCompacting = sqlite3_column_int64(row.handle(), 11) != 0;
    record.endedAt = endedText ? SessionStore::parseDateText(*endedText) : std::nullopt;
    record.isAlive = !endedText;
    record.toolDetail = row.text(22);
    // An empty text stands for none; a row stored before the whole text was kept has none.
    record.toolText = row.text(24);
    if (record.toolText && record.toolText->isEmpty())
        record.toolText.reset();
    record.toolTextWhole = record.toolText && sqlite3_column_int64(row.handle(), 25) == 1;
    record.requestText = row.text(26);
    if (record.requestText && record.requestText->isEmpty())
        record.requestText.reset();
    record.promptHistory = promptHistoryFromText(row.text(23));
    return record;
}

// Builds a session from the first columns of a row, which are the table's columns in table order.
std::unique_ptr<TovSession> readSession(const Statement& row, const QDateTime& now)
{
    TovSessionRecord record = readRecord(row, now);
    const QStringList history = std::exchange(record.promptHistory, {});
    auto session = std::make_unique<TovSession>(std::move(record));
    // Through the setter, which keeps the history within its bounds whatever the row holds.
    session->setPromptHistory(history);

    // Sessions are main-thread objects; one built on another thread is handed over before anyone holds it.
    if (QCoreApplication* app = QCoreApplication::instance(); app && session->thread() != app->thread())
        session->moveToThread(app->thread());
    return session;
}

} // namespace

SessionStore::SessionStore()
    : SessionStore(applicationSupportDirectory() + QStringLiteral("/tov.db"))
{
}

SessionStore::SessionStore(const QString& dbPath, Clock clock)
    : m_dbPath(dbPath)
    , m_encodedPath(QFile::encodeName(dbPath))
    , m_clock(std::move(clock))
{
}

SessionStore::~SessionStore()
{
    close();
}

QDateTime SessionStore::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

QString SessionStore::dateText(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

std::optional<QDateTime> SessionStore::parseDateText(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{3})Z\\z"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), number(7));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

namespace {

// A store made by an earlier version gets the columns added since, empty, at the end of its rows; its
// rows stay as they are.
void addMissingColumns(sqlite3* db)
{
    QSet<QString> present;
    {
        Statement info(db, QStringLiteral("PRAGMA table_info(sessions)"));
        if (!info.isPrepared())
            return;
        while (info.step() == SQLITE_ROW) {
            if (const auto name = info.text(1))
                present.insert(*name);
        }
    }
    for (const Column& column : sessionColumns) {
        const QString name = QLatin1String(column.name);
        if (present.isEmpty() || present.contains(name))
            continue;
        if (!execute(db, QStringLiteral("ALTER TABLE sessions ADD COLUMN ") + name + u' ' + QLatin1String(column.declaration)))
            debugLog(QStringLiteral("SessionStore: failed to add column ") + name + QStringLiteral(": ") + errorMessage(db));
    }
}

// A store made before the full-text table had its prefix indexes gets them once, at open. FTS5 fixes a table's
// options when the table is made, so the rows move to a new table in one transaction, rowids kept (equal
// ranks come in rowid order); should that fail, the old table stays and searches only run slower.
void addSearchPrefixIndexes(sqlite3* db)
{
    {
        Statement schema(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = "
                                            "'session_search'"));
        if (!schema.isPrepared() || schema.step() != SQLITE_ROW)
            return;
        const QString sql = schema.text(0).value_or(QString());
        if (!sql.contains(QLatin1String("fts5("), Qt::CaseInsensitive) || sql.contains(searchTableOptions))
            return;
    }
    const QString upgraded = QStringLiteral("session_search_upgraded");
    const bool moved = execute(db, QStringLiteral("BEGIN IMMEDIATE"))
        && execute(db, QStringLiteral("DROP TABLE IF EXISTS ") + upgraded)
        && execute(db, createSearchTableSql(upgraded))
        && execute(db, QStringLiteral("INSERT INTO ") + upgraded + QStringLiteral("(rowid, ") + searchColumns
                           + QStringLiteral(") SELECT rowid, ") + searchColumns + QStringLiteral(" FROM session_search"))
        && execute(db, QStringLiteral("DROP TABLE session_search"))
        && execute(db, QStringLiteral("ALTER TABLE ") + upgraded + QStringLiteral(" RENAME TO session_search"))
        && execute(db, QStringLiteral("COMMIT"));
    if (!moved) {
        debugLog(QStringLiteral("SessionStore: failed to add the search prefix indexes: ") + errorMessage(db));
        execute(db, QStringLiteral("ROLLBACK"));
    }
}

// The columns every version of Tov's "sessions" table has had; a table without them is another program's.
constexpr int firstSessionColumns = 22;

// What SQLite makes of a database opened read-only.
struct Verdict {
    enum class Kind { sound, unusable, cannotTell };
    Kind kind = Kind::cannotTell;
    QString reason;  // unusable: why, fit to follow "could not use its database ("
};

// Failures that say something of the file; any other (busy, locked, out of memory, no permission) says
// nothing, and the database is then left as it is.
Verdict failed(sqlite3* db, int code)
{
    const int primary = code & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT)
        return {Verdict::Kind::unusable, errorMessage(db)};
    return {Verdict::Kind::cannotTell, errorMessage(db)};
}

// Whether the database that `name` opens read-only (a path, or a "file:" URI) is Tov's own, or empty, and
// passes SQLite's quick check. Nothing is written to it.
Verdict judge(const QString& name)
{
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(name.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    const auto closing = qScopeGuard([&db] { sqlite3_close_v2(db); });
    if (opened != SQLITE_OK)
        return failed(db, opened);
    sqlite3_busy_timeout(db, 3000);
    {
        QSet<QString> tables;
        Statement schema(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        if (!schema.isPrepared())
            return failed(db, sqlite3_errcode(db));
        int step = SQLITE_ROW;
        while ((step = schema.step()) == SQLITE_ROW)
            tables.insert(schema.text(0).value_or(QString()));
        if (step != SQLITE_DONE)
            return failed(db, step);
        // Tov's own: its sessions table (whatever else a later version added), or no table but Tov's others
        // (a database whose making was cut short; an empty one).
        QSet<QString> columns;
        Statement info(db, QStringLiteral("PRAGMA table_info(sessions)"));
        while (info.isPrepared() && info.step() == SQLITE_ROW)
            columns.insert(info.text(1).value_or(QString()));
        const bool hasSessionsTable = std::all_of(sessionColumns, sessionColumns + firstSessionColumns,
                                                  [&columns](const Column& column) {
                                                      return columns.contains(QLatin1String(column.name));
                                                  });
        const bool onlyTovsTables = std::all_of(tables.cbegin(), tables.cend(), [](const QString& name) {
            return name.startsWith(QLatin1String("sqlite_")) || name.startsWith(QLatin1String("session_search"))
                || name == QLatin1String("session_context") || name == QLatin1String("unindexable_transcripts")
                || name == QLatin1String("session_started_by");
        });
        if (!hasSessionsTable && !onlyTovsTables)
            return {Verdict::Kind::unusable, QStringLiteral("it is another program's database")};
    }
    Statement check(db, QStringLiteral("PRAGMA quick_check(1)"));
    if (!check.isPrepared())
        return failed(db, sqlite3_errcode(db));
    const int step = check.step();
    if (step != SQLITE_ROW)
        return failed(db, step);
    const QString result = check.text(0).value_or(QString());
    if (result != QLatin1String("ok"))
        return {Verdict::Kind::unusable, result.left(200)};
    return {Verdict::Kind::sound, QString()};
}

quint32 bigEndian32(const QByteArray& bytes, int at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

// Why the write-ahead log beside a database cannot be the database's own, judged by its header alone and the
// database's (its first 100 bytes; fewer for an empty database); empty when it may be, or when there is none.
// SQLite replays any log whose frames check out into the database it stands beside, whatever database
// wrote it; a log it cannot read it empties at the first write.
QString walProblem(const QString& walPath, const QByteArray& databaseHeader)
{
    const QByteArray encoded = QFile::encodeName(walPath);
    struct stat status = {};
    if (::lstat(encoded.constData(), &status) != 0)
        return {};
    if (const QString kind = specialFileKind(walPath); !kind.isEmpty() || ::stat(encoded.constData(), &status) != 0)
        return kind.isEmpty() ? QStringLiteral("a link to nothing") : kind + QStringLiteral(", not a regular file");
    if (status.st_size == 0)
        return {};
    QFile file;
    if (!openRegularFile(file, walPath))
        return {};
    const QByteArray header = file.read(32);
    if (header.size() < 32)
        return QStringLiteral("too short to be a write-ahead log");
    const quint32 magic = bigEndian32(header, 0);
    const quint32 pageSize = bigEndian32(header, 8);
    if ((magic != 0x377f0682 && magic != 0x377f0683) || bigEndian32(header, 4) != 3007000 || pageSize < 512
        || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return QStringLiteral("not a write-ahead log");
    // The header's checksum, over its first six words, read in the order the magic number names.
    quint32 sum0 = 0;
    quint32 sum1 = 0;
    for (int at = 0; at < 24; at += 8) {
        const auto word = [&](int offset) {
            const quint32 value = bigEndian32(header, offset);
            return (magic & 1) ? value : qbswap(value);
        };
        sum0 += word(at) + sum1;
        sum1 += word(at + 4) + sum0;
    }
    if (sum0 != bigEndian32(header, 24) || sum1 != bigEndian32(header, 28))
        return QStringLiteral("its header is damaged");
    if (databaseHeader.size() < 100)
        return {};
    const auto* db = reinterpret_cast<const unsigned char*>(databaseHeader.constData());
    const quint32 databasePageSize = (quint32(db[16]) << 8 | db[17]) == 1 ? 65536 : (quint32(db[16]) << 8 | db[17]);
    if (databasePageSize != pageSize)
        return QStringLiteral("its pages are not the size of the database's");
    if (db[18] != 2 || db[19] != 2)
        return QStringLiteral("the database keeps no write-ahead log");
    return {};
}

} // namespace

void SessionStore::setAsideWhatCannotBeUsed()
{
    const QString walPath = m_dbPath + QStringLiteral("-wal");
    const QString shmPath = m_dbPath + QStringLiteral("-shm");
    // A rollback journal goes with its database too: SQLite would play it back into whatever stands at the path.
    const QStringList companions{QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};
    const QString label = QStringLiteral("unusable");
    const QDateTime time = QDateTime::currentDateTime();

    const auto setAsideDatabase = [&](const QString& reason) {
        const SetAside moved = setAside(m_dbPath, label, companions, time);
        if (moved.keptAs.isEmpty()) {
            debugLog(QStringLiteral("SessionStore: could not use ") + m_dbPath + QStringLiteral(" (") + reason
                     + QStringLiteral(") and could not move it aside: ") + moved.problem);
            return;
        }
        debugLog(QStringLiteral("SessionStore: set aside ") + m_dbPath + QStringLiteral(" as ") + moved.keptAs
                 + QStringLiteral(": ") + reason);
        UserNotices::shared().post(QStringLiteral("Tov could not use its database (%1): it was kept as %2, and a "
                                                  "new one was made.")
                                       .arg(reason, moved.keptAs));
    };
    const auto setAsideLog = [&](const QString& reason) {
        const SetAside moved = setAside(walPath, label, {}, time);
        if (moved.keptAs.isEmpty()) {
            debugLog(QStringLiteral("SessionStore: could not use ") + walPath + QStringLiteral(" (") + reason
                     + QStringLiteral(") and could not move it aside: ") + moved.problem);
            return false;
        }
        // The shared memory describes the log that went.
        setAside(shmPath, label, {}, time);
        debugLog(QStringLiteral("SessionStore: set aside ") + walPath + QStringLiteral(" as ") + moved.keptAs
                 + QStringLiteral(": ") + reason);
        UserNotices::shared().post(QStringLiteral("Tov found a write-ahead log beside its database that does not "
                                                  "belong to it (%1): it was kept as %2, and the database was left "
                                                  "as it was.")
                                       .arg(reason, moved.keptAs));
        return true;
    };

    const QByteArray encoded = QFile::encodeName(m_dbPath);
    struct stat status = {};
    if (::lstat(encoded.constData(), &status) != 0) {
        // No database: a log beside nothing would be replayed into the new one.
        struct stat wal = {};
        if (errno == ENOENT && ::lstat(QFile::encodeName(walPath).constData(), &wal) == 0
            && (!S_ISREG(wal.st_mode) || wal.st_size > 0))
            setAsideLog(QStringLiteral("there is no database beside it"));
        return;
    }
    if (const QString kind = specialFileKind(m_dbPath); !kind.isEmpty()) {
        setAsideDatabase(kind + QStringLiteral(", not a regular file"));
        return;
    }
    if (::stat(encoded.constData(), &status) != 0) {
        if (errno == ENOENT)
            setAsideDatabase(QStringLiteral("a link to nothing"));
        return;
    }
    QByteArray header;
    {
        QFile file;
        if (!openRegularFile(file, m_dbPath))
            return;
        header = file.read(100);
    }
    if (status.st_size > 0 && (header.size() < 100 || !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))) {
        setAsideDatabase(QStringLiteral("not an SQLite database"));
        return;
    }
    const QString logProblem = walProblem(walPath, header);
    if (!logProblem.isEmpty() && !setAsideLog(logProblem))
        return;
    struct stat wal = {};
    const bool hasLog = ::stat(QFile::encodeName(walPath).constData(), &wal) == 0 && wal.st_size > 0;

    // As SQLite would read it: the log replayed, in memory only. Without a log the database is read alone, as
    // a file that cannot change: a reader of a database in write-ahead logging would otherwise leave an empty
    // log and a shared-memory file beside one that had none, to be moved aside with it.
    const QString alone = QUrl::fromLocalFile(m_dbPath).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1");
    const Verdict verdict = judge(hasLog ? m_dbPath : alone);
    if (verdict.kind != Verdict::Kind::unusable)
        return;
    // The database alone, the log not looked at: a log that spoils a sound database is not the database's.
    if (hasLog && judge(alone).kind == Verdict::Kind::sound) {
        setAsideLog(QStringLiteral("with it the database reads as: ") + verdict.reason);
        return;
    }
    setAsideDatabase(verdict.reason);
}

void SessionStore::open()
{
    QMutexLocker lock(&m_mutex);
    if (m_db)
        return;
    openLocked();
}

void SessionStore::openLocked()
{
    m_opened = true;
    m_reopen = false;
    // Before anything is written to it: a database that is not Tov's, or not sound, and a write-ahead log
    // that is not the database's, go aside whole, and Tov starts on a new one.
    setAsideWhatCannotBeUsed();
    // The rows hold the user's prompts. SQLite gives its write-ahead log and shared-memory files the
    // database's own mode, so a database that is its owner's alone keeps them so; those an earlier version
    // left readable are mended too.
    makeOwnerOnlyFile(m_dbPath);
    restrictExistingFileToOwner(m_dbPath + QStringLiteral("-wal"));
    restrictExistingFileToOwner(m_dbPath + QStringLiteral("-shm"));
    if (const int opened = sqlite3_open(m_dbPath.toUtf8().constData(), &m_db); opened != SQLITE_OK) {
        debugLog(QStringLiteral("SessionStore: failed to open DB at ") + m_dbPath);
        noteWriteFailure(opened);
        sqlite3_close(m_db);
        m_db = nullptr;
        m_reopen = true;
        return;
    }
    // The file the connection holds, to tell at each write whether the path still names it.
    m_fileIdentity = fileIdentity(m_encodedPath);
    execute(m_db, QStringLiteral("PRAGMA busy_timeout = 3000"));
    execute(m_db, QStringLiteral("PRAGMA journal_mode = WAL"));
    // With WAL, NORMAL loses no committed transaction when Tov crashes; only a power loss may roll back the
    // last ones. FULL would cost one fdatasync for every hook event the agent waits on.
    execute(m_db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    // Room for the whole search index of some ten thousand sessions; the default 2 MB would read it from
    // the file again at every search.
    execute(m_db, QStringLiteral("PRAGMA cache_size = -65536"));
    if (const int created = sqlite3_exec(m_db, createSessionsTableSql().toUtf8().constData(), nullptr, nullptr, nullptr);
        created != SQLITE_OK) {
        debugLog(QStringLiteral("SessionStore: failed to create sessions table: ") + errorMessage(m_db));
        // A new database in a folder that is full or read-only: made when the folder can be written again.
        if (noteWriteFailure(created))
            m_reopen = true;
    }
    addMissingColumns(m_db);
    if (!execute(m_db, createSearchTableSql(QStringLiteral("session_search"))))
        debugLog(QStringLiteral("SessionStore: failed to create FTS5 table: ") + errorMessage(m_db));
    addSearchPrefixIndexes(m_db);
    if (!execute(m_db, createContextTableSql))
        debugLog(QStringLiteral("SessionStore: failed to create context table: ") + errorMessage(m_db));
    if (!execute(m_db, createStartedByTableSql))
        debugLog(QStringLiteral("SessionStore: failed to create the started-by table: ") + errorMessage(m_db));
    if (!execute(m_db, createUnindexableTableSql))
        debugLog(QStringLiteral("SessionStore: failed to create the unindexable transcripts table: ")
                 + errorMessage(m_db));
    execute(m_db, createIndexesSql);
    m_logIdentity = fileIdentity(m_encodedPath + "-wal");
    m_sharedMemoryIdentity = fileIdentity(m_encodedPath + "-shm");

    // Checkpoints run beside the writer: their fsyncs would otherwise fall on the commit of a hook event.
    if (m_checkpointer.start(m_dbPath)) {
        execute(m_db, QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        sqlite3_wal_hook(
            m_db,
            [](void* checkpointer, sqlite3*, const char*, int pages) {
                static_cast<WalCheckpointer*>(checkpointer)->walGrew(pages);
                return SQLITE_OK;
            },
            &m_checkpointer);
    }
}

void SessionStore::reopenIfReplaced()
{
    if (!m_db || !m_fileIdentity)
        return;
    const std::optional<FileIdentity> atPath = fileIdentity(m_encodedPath);
    // A path that cannot be looked at now (a folder made unsearchable) says nothing of the file.
    if (atPath == m_fileIdentity || (!atPath && errno != ENOENT && errno != ENOTDIR))
        return;
    debugLog(QStringLiteral("SessionStore: ") + m_dbPath
             + QStringLiteral(" was removed or replaced while open; opening the database at that path again"));
    // SQLite closes a database gone from its path without copying its write-ahead log back or deleting it. The
    // file, wherever it went (moved away, kept under another name), gets what the log holds first; then the
    // log and shared memory at the path that are still the connection's own belong to no database there now,
    // and would be played into whatever stands there next: they go. Any others are left as they are.
    m_checkpointer.stop();
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    const std::pair<QByteArray, std::optional<FileIdentity>> ownFiles[] = {
        {m_encodedPath + "-wal", m_logIdentity}, {m_encodedPath + "-shm", m_sharedMemoryIdentity}};
    closeLocked();
    for (const auto& [path, identity] : ownFiles) {
        if (identity && fileIdentity(path) == identity)
            ::unlink(path.constData());
    }
    makeOwnerOnlyFolder(QFileInfo(m_dbPath).path());
    openLocked();
    m_replaced = true;
    // One that cannot be opened there is told as a folder that refuses writes is.
    if (m_db && !m_reopen)
        UserNotices::shared().post(QStringLiteral("Tov's database %1 was removed or replaced while Tov ran: Tov wrote "
                                                  "the sessions it holds into the database now at that path.")
                                       .arg(m_dbPath));
}

bool SessionStore::takeReplaced()
{
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_replaced, false);
}

void SessionStore::close()
{
    QMutexLocker lock(&m_mutex);
    if (!m_unsavedRows.isEmpty() || !m_unsavedIndexRows.isEmpty()) {
        lock.unlock();
        retryUnsaved();
        lock.relock();
    }
    if (!m_unsavedRows.isEmpty() || !m_unsavedIndexRows.isEmpty())
        debugLog(QStringLiteral("SessionStore: %1 rows and %2 index rows could not be written to %3 before it closed")
                     .arg(m_unsavedRows.size())
                     .arg(m_unsavedIndexRows.size())
                     .arg(m_dbPath));
    m_unsavedRows.clear();
    m_unsavedIndexRows.clear();
    m_unreadIDs.clear();
    m_opened = false;
    closeLocked();
}

void SessionStore::closeLocked()
{
    // Stopped first: the writer's close then checkpoints what is left, as the last connection.
    m_checkpointer.stop();
    sqlite3_finalize(m_saveStatement);
    sqlite3_finalize(m_saveContextStatement);
    m_saveStatement = nullptr;
    m_saveContextStatement = nullptr;
    m_writtenRows.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_fileIdentity.reset();
    m_logIdentity.reset();
    m_sharedMemoryIdentity.reset();
}

void SessionStore::save(const TovSession& session)
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    if (m_db)
        saveRow(session);
    else if (m_opened)
        m_unsavedRows.insert(session.id(), session.record());
}

void SessionStore::saveAll(const QList<const TovSession*>& sessions)
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    if (!m_db) {
        for (const TovSession* session : sessions) {
            if (m_opened)
                m_unsavedRows.insert(session->id(), session->record());
        }
        return;
    }
    // One transaction: one commit for the lot, and the rows of one batch stored together or not at all.
    if (!execute(m_db, QStringLiteral("BEGIN IMMEDIATE"))) {
        debugLog(QStringLiteral("SessionStore: failed to begin a save of %1 sessions: ").arg(sessions.size())
                 + errorMessage(m_db));
        for (const TovSession* session : sessions)
            saveRow(*session);
        return;
    }
    for (const TovSession* session : sessions)
        saveRow(*session);
    if (!execute(m_db, QStringLiteral("COMMIT"))) {
        debugLog(QStringLiteral("SessionStore: failed to commit a save of %1 sessions: ").arg(sessions.size())
                 + errorMessage(m_db));
        // What can still be stored is stored row by row, the prompt histories again with it.
        execute(m_db, QStringLiteral("ROLLBACK"));
        m_writtenRows.clear();
        for (const TovSession* session : sessions)
            saveRow(*session);
        return;
    }
    noteWritten();
}

bool SessionStore::hasUnsaved() const
{
    QMutexLocker lock(&m_mutex);
    return !m_unsavedRows.isEmpty() || !m_unsavedIndexRows.isEmpty();
}

bool SessionStore::noteWriteFailure(int code)
{
    const int primary = code & 0xff;
    if (primary != SQLITE_FULL && primary != SQLITE_READONLY && primary != SQLITE_CANTOPEN && primary != SQLITE_IOERR
        && primary != SQLITE_PERM && primary != SQLITE_NOLFS)
        return false;
    // Told as the system tells it (as the debug log in the same folder tells it too): what the folder says
    // first, then what SQLite last heard from the system.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_dbPath).path());
    const int system = ::access(folder.constData(), W_OK) != 0 ? errno
                       : primary == SQLITE_FULL                ? ENOSPC
                       : m_db                                  ? sqlite3_system_errno(m_db)
                                                               : 0;
    // A folder that is gone (removed while Tov runs) refuses nothing: the open file takes the writes.
    if (system != 0 && !refusesWrites(system))
        return false;
    // A connection that opened a read-only file, or lost its files, stays so: the next try opens it again.
    if (primary != SQLITE_FULL)
        m_reopen = true;
    const QString problem =
        system != 0 ? QString::fromLocal8Bit(std::strerror(system)) : QString::fromUtf8(sqlite3_errstr(code));
    m_trouble.failed(QStringLiteral("SessionStore: could not write to ") + m_dbPath + QStringLiteral(" (") + problem
                         + QStringLiteral("): what was not written waits in memory"),
                     dataFolderNotice(QFileInfo(m_dbPath).path(), problem));
    return true;
}

void SessionStore::noteWritten()
{
    if (m_unsavedRows.isEmpty() && m_unsavedIndexRows.isEmpty() && !m_reopen)
        m_trouble.saved(QStringLiteral("SessionStore: ") + m_dbPath + QStringLiteral(" can be written again"));
}

void SessionStore::retryUnsaved()
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    // Those whose stored form was not read yet keep waiting for it.
    QHash<QString, TovSessionRecord> rows = m_unsavedRows;
    QHash<QString, IndexUpdate> indexRows = m_unsavedIndexRows;
    for (const QString& id : std::as_const(m_unreadIDs)) {
        rows.remove(id);
        indexRows.remove(id);
    }
    if (!m_opened || (m_db && !m_reopen && rows.isEmpty() && indexRows.isEmpty()))
        return;
    if (m_reopen || !m_db) {
        closeLocked();
        openLocked();
        if (!m_db || m_reopen)
            return;
    }
    // All at once, or nothing: what fails waits whole for the next try.
    if (const int began = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); began != SQLITE_OK) {
        noteWriteFailure(began);
        return;
    }
    bool rowsWritten = true;
    for (const TovSessionRecord& record : std::as_const(rows))
        rowsWritten = saveRow(TovSession(record)) && rowsWritten;
    int result = SQLITE_DONE;
    for (auto it = indexRows.cbegin(); it != indexRows.cend() && result == SQLITE_DONE; ++it)
        result = writeIndexRow(it.key(), it.value());
    if (rowsWritten && result == SQLITE_DONE) {
        if (const int committed = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr); committed == SQLITE_OK) {
            for (auto it = indexRows.cbegin(); it != indexRows.cend(); ++it)
                m_unsavedIndexRows.remove(it.key());
            debugLog(QStringLiteral("SessionStore: wrote %1 rows and %2 index rows that had waited to be written")
                         .arg(rows.size())
                         .arg(indexRows.size()));
            noteWritten();
            return;
        } else {
            result = committed;
        }
    }
    execute(m_db, QStringLiteral("ROLLBACK"));
    m_writtenRows.clear();
    m_unsavedRows.insert(rows);
    m_unsavedIndexRows.insert(indexRows);
    noteWriteFailure(result);
}

sqlite3_stmt* SessionStore::keptStatement(sqlite3_stmt*& kept, const QString& sql)
{
    if (!kept && sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &kept, nullptr) != SQLITE_OK) {
        sqlite3_finalize(kept);
        kept = nullptr;
    }
    return kept;
}

bool SessionStore::saveRow(const TovSession& session)
{
    if (m_unreadIDs.contains(session.id())) {
        m_unsavedRows.insert(session.id(), session.record());
        return false;
    }
    static const QString sql = saveSql();
    sqlite3_stmt* prepared = keptStatement(m_saveStatement, sql);
    if (!prepared) {
        debugLog(QStringLiteral("SessionStore: failed to prepare save query: ") + errorMessage(m_db));
        // A database that could not even be read (a full folder leaves no room for its shared memory).
        if (noteWriteFailure(sqlite3_errcode(m_db)))
            m_unsavedRows.insert(session.id(), session.record());
        return false;
    }
    Statement statement(prepared);
    statement.bind(1, session.id());
    statement.bind(2, session.id());
    statement.bind(3, rawValue(session.agentTool()));
    statement.bind(4, session.cwd());
    statement.bind(5, session.projectName());
    statement.bind(6, storedStatusText(session.state()));
    statement.bind(7, session.terminalType());
    statement.bind(8, session.terminalSessionID());
    statement.bind(9, session.pid());
    statement.bind(10, session.shellPid());
    statement.bindInt(11, clampedToInt32(session.activeSubagentCount()));
    statement.bindInt(12, session.isCompacting() ? 1 : 0);
    statement.bind(13, session.toolName());
    statement.bind(14, session.lastPrompt());
    statement.bind(15, session.lastMessage());
    statement.bind(16, session.transcriptPath());
    statement.bind(17, session.pidStartTime());
    statement.bind(18, session.gitBranch());
    statement.bind(19, session.telegramTopicID());
    statement.bind(20, dateText(session.startedAt()));
    statement.bind(21, dateText(session.lastUpdated()));
    statement.bind(22, session.endedAt() ? std::optional<QString>(dateText(*session.endedAt())) : std::nullopt);
    statement.bind(23, session.toolDetail());
    // A session saves at every hook event, and its history changes only with a prompt: the same history
    // again is not encoded and written again. The list is shared with the session's until it changes, so
    // telling that costs nothing.
    // So is the tool's whole text, which changes with each tool use but can be a megabyte long.
    const QStringList& history = session.promptHistory();
    const QString toolText = session.toolText().value_or(QString());
    const auto written = m_writtenRows.constFind(session.id());
    const bool historyWritten = written != m_writtenRows.cend() && written->history == history;
    const bool toolTextWritten = written != m_writtenRows.cend() && sameText(written->toolText, toolText);
    const QString requestText = session.requestText().value_or(QString());
    const bool requestTextWritten = written != m_writtenRows.cend() && sameText(written->requestText, requestText);
    statement.bind(24, historyWritten ? std::nullopt : std::optional<QString>(promptHistoryText(history)));
    statement.bind(25, toolTextWritten ? std::nullopt : std::optional<QString>(toolText));
    statement.bindInt(26, session.toolTextWhole() ? 1 : 0);
    statement.bind(27, requestTextWritten ? std::nullopt : std::optional<QString>(requestText));
    if (const int step = statement.step(); step != SQLITE_DONE) {
        debugLog(QStringLiteral("SessionStore: failed to save session ") + session.id() + QStringLiteral(": ")
                 + errorMessage(m_db));
        m_writtenRows.remove(session.id());
        if (noteWriteFailure(step))
            m_unsavedRows.insert(session.id(), session.record());
        return false;
    }
    if (!historyWritten || !toolTextWritten || !requestTextWritten)
        m_writtenRows.insert(session.id(), {history, toolText, requestText});

    if (const std::optional<qint64> window = session.contextWindowSize()) {
        if (sqlite3_stmt* kept = keptStatement(m_saveContextStatement, saveContextSql)) {
            Statement context(kept);
            context.bind(1, session.id());
            context.bind(2, window);
            if (const int step = context.step(); step != SQLITE_DONE) {
                debugLog(QStringLiteral("SessionStore: failed to save the context window of ") + session.id()
                         + QStringLiteral(": ") + errorMessage(m_db));
                if (noteWriteFailure(step)) {
                    m_unsavedRows.insert(session.id(), session.record());
                    return false;
                }
            }
        }
    }
    m_unsavedRows.remove(session.id());
    // Inside a transaction the row is written only with its commit.
    if (sqlite3_get_autocommit(m_db))
        noteWritten();
    return true;
}

std::vector<std::unique_ptr<TovSession>> SessionStore::loadAll(std::optional<AgentTool> filter)
{
    QMutexLocker lock(&m_mutex);
    std::vector<std::unique_ptr<TovSession>> sessions;
    if (!m_db)
        return sessions;
    const QDateTime current = now();
    const QString cutoff = current.addSecs(-86400).toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    QString sql = QStringLiteral("SELECT ") + columnList()
        + QStringLiteral(", (SELECT context_window_size FROM session_context WHERE session_context.session_id = "
                         "sessions.id) FROM sessions WHERE updated_at > ?");
    if (filter)
        sql += QStringLiteral(" AND agent_tool = ?");
    sql += QStringLiteral(" ORDER BY updated_at DESC");

    Statement statement(m_db, sql);
    if (!statement.isPrepared()) {
        debugLog(QStringLiteral("SessionStore: failed to prepare loadAll query: ") + errorMessage(m_db));
        return sessions;
    }
    statement.bind(1, cutoff);
    if (filter)
        statement.bind(2, rawValue(*filter));
    while (statement.step() == SQLITE_ROW) {
        sessions.push_back(readSession(statement, current));
        sessions.back()->setContextWindowSize(statement.integer(sessionColumnCount));
    }
    debugLog(QStringLiteral("SessionStore: loaded %1 sessions from DB").arg(sessions.size()));
    return sessions;
}

void SessionStore::saveStartedBy(const QString& sessionID, const std::optional<StartingSession>& startedBy)
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    if (!m_db)
        return;
    Statement statement(m_db, startedBy ? QStringLiteral("INSERT OR REPLACE INTO session_started_by (session_id, "
                                                         "started_by, started_by_title) VALUES (?, ?, ?)")
                                        : QStringLiteral("DELETE FROM session_started_by WHERE session_id = ?"));
    if (statement.isPrepared()) {
        statement.bind(1, sessionID);
        if (startedBy) {
            statement.bind(2, startedBy->id);
            statement.bind(3, startedBy->title);
        }
    }
    if (!statement.isPrepared() || statement.step() != SQLITE_DONE)
        debugLog(QStringLiteral("SessionStore: failed to save which session started ") + sessionID
                 + QStringLiteral(": ") + errorMessage(m_db));
}

QHash<QString, StartingSession> SessionStore::startedBy()
{
    QMutexLocker lock(&m_mutex);
    QHash<QString, StartingSession> found;
    if (!m_db)
        return found;
    Statement statement(m_db, QStringLiteral("SELECT session_id, started_by, started_by_title FROM session_started_by"));
    while (statement.isPrepared() && statement.step() == SQLITE_ROW)
        found.insert(statement.text(0).value_or(QString()),
                     StartingSession{statement.text(1).value_or(QString()), statement.text(2).value_or(QString())});
    return found;
}

std::optional<StoredSession> SessionStore::storedSession(const QString& sessionID)
{
    QMutexLocker lock(&m_mutex);
    const auto unread = [&]() -> std::optional<StoredSession> {
        if (m_opened)
            m_unreadIDs.insert(sessionID);
        return std::nullopt;
    };
    if (!m_db)
        return unread();
    StoredSession stored;
    {
        Statement row(m_db, QStringLiteral("SELECT ") + columnList()
                                + QStringLiteral(", (SELECT context_window_size FROM session_context WHERE "
                                                 "session_context.session_id = sessions.id) "
                                                 "FROM sessions WHERE id = ?"));
        if (!row.isPrepared())
            return unread();
        row.bind(1, sessionID);
        const int step = row.step();
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            return unread();
        if (step == SQLITE_ROW) {
            stored.row = readRecord(row, now());
            stored.row->contextWindowSize = row.integer(sessionColumnCount);
        }
    }
    // The tools of its index row: the one that lists most, where a transcript's row stands beside it.
    IndexRowsOf indexRows(m_db);
    Statement tools(m_db, QStringLiteral("SELECT tool_history FROM session_search WHERE rowid = ?"));
    const std::optional<QList<IndexRowsOf::Row>> found =
        indexRows.isPrepared() && tools.isPrepared() ? indexRows.find(sessionID) : std::nullopt;
    if (!found)
        return unread();
    for (const IndexRowsOf::Row& row : *found) {
        sqlite3_bind_int64(tools.handle(), 1, row.rowid);
        if (tools.step() == SQLITE_ROW) {
            const QStringList listed = tools.text(0).value_or(QString()).split(u' ', Qt::SkipEmptyParts);
            if (listed.size() > stored.tools.size())
                stored.tools = listed;
        }
        sqlite3_reset(tools.handle());
    }
    m_unreadIDs.remove(sessionID);
    return stored;
}

void SessionStore::prune(int keep, const QSet<QString>& kept)
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    if (!m_db)
        return;
    // Each statement is one pass over its table: the kept or pruned ids are listed once, not looked up again
    // for every row. All in one transaction: a prune the folder refuses leaves the store as it was.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    const QStringList keptList(kept.cbegin(), kept.cend());
    const QString keptIDs =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keptList)).toJson(QJsonDocument::Compact));
    // The rows past the newest `keep` of those not kept whatever their age.
    const QString pruned = QStringLiteral("SELECT id FROM sessions WHERE id NOT IN (SELECT value FROM json_each(?1)) "
                                          "ORDER BY updated_at DESC LIMIT -1 OFFSET ?2");
    int result = SQLITE_DONE;
    const QStringList rowsOfPruned{QStringLiteral("session_search WHERE session_id"), QStringLiteral("sessions WHERE id")};
    for (const QString& rowsOf : rowsOfPruned) {
        Statement rows(m_db, QStringLiteral("DELETE FROM ") + rowsOf + QStringLiteral(" IN (") + pruned + u')');
        if (!rows.isPrepared()) {
            result = sqlite3_errcode(m_db);
            break;
        }
        rows.bind(1, keptIDs);
        rows.bindInt(2, keep);
        if ((result = rows.step()) != SQLITE_DONE)
            break;
    }
    if (result == SQLITE_DONE
        && !execute(m_db, QStringLiteral("DELETE FROM session_context WHERE session_id NOT IN (SELECT id FROM sessions)")))
        result = sqlite3_errcode(m_db);
    if (result == SQLITE_DONE
        && !execute(m_db, QStringLiteral("DELETE FROM session_started_by WHERE session_id NOT IN (SELECT id FROM sessions)")))
        result = sqlite3_errcode(m_db);
    if (result != SQLITE_DONE || !execute(m_db, QStringLiteral("COMMIT"))) {
        debugLog(QStringLiteral("SessionStore: failed to prune: ") + errorMessage(m_db));
        execute(m_db, QStringLiteral("ROLLBACK"));
        return;
    }
    // A row pruned and saved again is a new row: its history is written whole.
    m_writtenRows.clear();
}

QString SessionStore::searchExpression(const QString& query)
{
    QString text = query;
    for (QChar removed : {u'"', u'(', u')', u'{', u'}', u':', u'^'})
        text.remove(removed);
    text.replace(u'-', u' ');
    text.replace(u'+', u' ');
    // Each piece is an FTS5 string, so that periods, slashes, apostrophes and words such as AND or NEAR
    // are searched for instead of read as query syntax; no double quote is left to end it early.
    QStringList terms;
    for (const QString& piece : text.split(u' ', Qt::SkipEmptyParts))
        terms.append(u'"' + piece + QStringLiteral("\"*"));
    return terms.join(u' ');
}

QList<SessionSearchResult> SessionStore::search(const QString& query, int limit)
{
    const QString expression = searchExpression(query);
    QMutexLocker lock(&m_mutex);
    QList<SessionSearchResult> results;
    if (!m_db || expression.isEmpty())
        return results;
    // The hidden rank column is bm25(session_search); ordering by it lets FTS5 hand the matches over best
    // first, so only the rows within the limit are joined and read.
    Statement statement(m_db, QStringLiteral("SELECT ") + columnList(QStringLiteral("s."))
                                  + QStringLiteral(", session_search.rank, session_search.summary "
                                                   "FROM session_search JOIN sessions s ON s.id = "
                                                   "session_search.session_id WHERE session_search MATCH ? "
                                                   "ORDER BY session_search.rank LIMIT ?"));
    if (!statement.isPrepared()) {
        debugLog(QStringLiteral("SessionStore: failed to prepare search query: ") + errorMessage(m_db));
        return results;
    }
    statement.bind(1, expression);
    statement.bindInt(2, limit);
    const QDateTime current = now();
    while (statement.step() == SQLITE_ROW) {
        results.append({std::shared_ptr<TovSession>(readSession(statement, current)),
                        statement.real(sessionColumnCount).value_or(0), statement.text(sessionColumnCount + 1)});
    }
    return results;
}

QList<SessionSearchResult> SessionStore::recentSessions(int limit)
{
    QMutexLocker lock(&m_mutex);
    QList<SessionSearchResult> results;
    if (!m_db)
        return results;
    // The sessions, newest first, each with its index rows (a session without one once, with two twice),
    // found through the full-text index (IndexRowsOf).
    Statement sessions(m_db, QStringLiteral("SELECT ") + columnList(QStringLiteral("s."))
                                 + QStringLiteral(" FROM sessions s ORDER BY s.updated_at DESC LIMIT ?"));
    IndexRowsOf indexRows(m_db);
    if (!sessions.isPrepared() || !indexRows.isPrepared()) {
        debugLog(QStringLiteral("SessionStore: failed to prepare recentSessions: ") + errorMessage(m_db));
        return results;
    }
    // The summaries of the index rows of the session a row of `sessions` holds, in the index's order.
    const auto summaries = [&](const std::optional<QString>& id) {
        QList<std::optional<QString>> found;
        if (!id)
            return found;
        for (const IndexRowsOf::Row& row : indexRows.find(*id).value_or(QList<IndexRowsOf::Row>()))
            found.append(row.summary);
        return found;
    };
    sessions.bindInt(1, limit);
    const QDateTime current = now();
    const auto full = [&] { return limit >= 0 && results.size() >= limit; };
    while (!full() && sessions.step() == SQLITE_ROW) {
        const std::shared_ptr<TovSession> session(readSession(sessions, current));
        QList<std::optional<QString>> snippets = summaries(sessions.text(0));
        if (snippets.isEmpty())
            snippets.append(std::nullopt);
        for (const std::optional<QString>& snippet : snippets) {
            if (full())
                break;
            results.append({session, 0, snippet});
        }
    }
    return results;
}

void SessionStore::updateSearchIndex(const QString& sessionID, const std::optional<QString>& prompts,
                                     const std::optional<QString>& toolHistory,
                                     const std::optional<QString>& summary)
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    const IndexUpdate update{prompts, toolHistory, summary};
    // A session whose stored rows were not read yet waits for them, as its row does.
    if (!m_db || m_unreadIDs.contains(sessionID)) {
        if (m_opened)
            m_unsavedIndexRows.insert(sessionID, update);
        return;
    }
    const int result = writeIndexRow(sessionID, update);
    if (result == SQLITE_DONE) {
        m_unsavedIndexRows.remove(sessionID);
        noteWritten();
        return;
    }
    debugLog(QStringLiteral("SessionStore: failed to update search index for ") + sessionID + QStringLiteral(": ")
             + errorMessage(m_db));
    if (noteWriteFailure(result))
        m_unsavedIndexRows.insert(sessionID, update);
}

int SessionStore::writeIndexRow(const QString& sessionID, const IndexUpdate& update)
{
    std::optional<QString> projectName, projectDir, gitBranch;
    {
        Statement lookUp(m_db, QStringLiteral("SELECT project_name, project_dir, git_branch FROM sessions WHERE id = ?"));
        if (!lookUp.isPrepared())
            return sqlite3_errcode(m_db);
        lookUp.bind(1, sessionID);
        const int step = lookUp.step();
        if (step == SQLITE_DONE)
            return SQLITE_DONE;
        if (step != SQLITE_ROW)
            return step;
        projectName = lookUp.text(0);
        projectDir = lookUp.text(1);
        gitBranch = lookUp.text(2);
    }
    // The old rows go and the new one comes in one transaction, so a failed insert keeps the old rows.
    const bool ownTransaction = sqlite3_get_autocommit(m_db) != 0;
    if (ownTransaction) {
        if (const int began = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); began != SQLITE_OK)
            return began;
    }
    int result = deleteIndexRows(m_db, sessionID);
    if (result == SQLITE_DONE)
        result = insertIndexRow(m_db, {sessionID, projectName, projectDir, gitBranch, update.prompts,
                                       update.toolHistory, update.summary})
                     .value_or(sqlite3_errcode(m_db));
    if (!ownTransaction)
        return result;
    if (result == SQLITE_DONE) {
        const int committed = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (committed == SQLITE_OK)
            return SQLITE_DONE;
        result = committed;
    }
    execute(m_db, QStringLiteral("ROLLBACK"));
    return result;
}

QStringList SessionStore::unindexedSessionIDs()
{
    QMutexLocker lock(&m_mutex);
    QStringList ids;
    if (!m_db)
        return ids;
    // The indexed ids are listed once (one pass over the index), not looked for once per session.
    Statement statement(m_db, QStringLiteral("SELECT id FROM sessions WHERE id NOT IN (SELECT session_id FROM "
                                             "session_search WHERE session_id IS NOT NULL) ORDER BY rowid"));
    if (!statement.isPrepared())
        return ids;
    while (statement.step() == SQLITE_ROW) {
        if (auto id = statement.text(0))
            ids.append(*id);
    }
    return ids;
}

int SessionStore::catchUpSearchIndex()
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    if (!m_db)
        return 0;
    Statement rows(m_db, QStringLiteral("SELECT id, project_name, project_dir, git_branch, prompt_history, last_prompt, "
                                        "last_message FROM sessions WHERE id NOT IN (SELECT session_id FROM "
                                        "session_search WHERE session_id IS NOT NULL) ORDER BY rowid"));
    if (!rows.isPrepared())
        return 0;
    if (const int began = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); began != SQLITE_OK) {
        noteWriteFailure(began);
        return 0;
    }
    int count = 0;
    int result = SQLITE_DONE;
    int step;
    while (result == SQLITE_DONE && (step = rows.step()) == SQLITE_ROW) {
        const std::optional<QString> id = rows.text(0);
        if (!id)
            continue;
        // Every prompt the row kept; a row of an earlier version has only its last.
        const QStringList history = promptHistoryFromText(rows.text(4));
        const std::optional<QString> lastPrompt = rows.text(5);
        const std::optional<QString> lastMessage = rows.text(6);
        result = insertIndexRow(m_db, {*id, rows.text(1), rows.text(2), rows.text(3),
                                       history.isEmpty() ? lastPrompt : std::optional<QString>(history.join(u'\n')),
                                       std::nullopt, lastMessage ? lastMessage : lastPrompt})
                     .value_or(sqlite3_errcode(m_db));
        ++count;
    }
    if (result == SQLITE_DONE && step != SQLITE_DONE)
        result = step;
    sqlite3_reset(rows.handle());
    if (result == SQLITE_DONE) {
        const int committed = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (committed == SQLITE_OK)
            return count;
        result = committed;
    }
    debugLog(QStringLiteral("SessionStore: failed to index the sessions without an index row: ") + errorMessage(m_db));
    execute(m_db, QStringLiteral("ROLLBACK"));
    noteWriteFailure(result);
    return 0;
}

void SessionStore::clearSearchIndex()
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    if (!m_db)
        return;
    execute(m_db, QStringLiteral("DELETE FROM session_search"));
    // Every transcript is read again.
    execute(m_db, QStringLiteral("DELETE FROM unindexable_transcripts"));
}

void SessionStore::forgetUnindexableTranscripts()
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    if (m_db)
        execute(m_db, QStringLiteral("DELETE FROM unindexable_transcripts"));
}

QHash<QString, TranscriptFileStamp> SessionStore::unindexableTranscripts()
{
    QMutexLocker lock(&m_mutex);
    QHash<QString, TranscriptFileStamp> stamps;
    if (!m_db)
        return stamps;
    Statement statement(m_db, QStringLiteral("SELECT path, size, modified_ns FROM unindexable_transcripts"));
    while (statement.isPrepared() && statement.step() == SQLITE_ROW) {
        if (const auto path = statement.text(0))
            stamps.insert(*path, {statement.integer(1).value_or(-1), statement.integer(2).value_or(-1)});
    }
    return stamps;
}

void SessionStore::rememberUnindexableTranscript(const QString& path, const TranscriptFileStamp& stamp)
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    if (!m_db)
        return;
    Statement insert(m_db, QStringLiteral("INSERT INTO unindexable_transcripts (path, size, modified_ns) VALUES (?, ?, ?) "
                                          "ON CONFLICT(path) DO UPDATE SET size = excluded.size, "
                                          "modified_ns = excluded.modified_ns"));
    if (!insert.isPrepared())
        return;
    insert.bind(1, path);
    insert.bind(2, std::optional<qint64>(stamp.size));
    insert.bind(3, std::optional<qint64>(stamp.modifiedNanoseconds));
    if (insert.step() != SQLITE_DONE)
        debugLog(QStringLiteral("SessionStore: failed to remember the unindexable transcript ") + loggedValue(path)
                 + QStringLiteral(": ") + errorMessage(m_db));
}

QSet<QString> SessionStore::indexedSessionIDs()
{
    QMutexLocker lock(&m_mutex);
    QSet<QString> ids;
    if (!m_db)
        return ids;
    Statement statement(m_db, QStringLiteral("SELECT session_id FROM session_search"));
    if (!statement.isPrepared())
        return ids;
    while (statement.step() == SQLITE_ROW) {
        if (auto id = statement.text(0))
            ids.insert(*id);
    }
    return ids;
}

void SessionStore::importTranscriptEntry(const TranscriptEntry& entry)
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    if (m_db)
        importEntry(entry, false);
}

void SessionStore::reimportTranscriptEntry(const TranscriptEntry& entry)
{
    QMutexLocker lock(&m_mutex);
    reopenIfReplaced();
    if (!m_db || sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    // The session's earlier rows go only together with the new one's coming, which keeps what they held.
    const std::optional<TranscriptEntry> indexed = withEarlierIndexRows(m_db, entry);
    if (indexed && deleteIndexRows(m_db, entry.sessionID) == SQLITE_DONE && importEntry(entry, true, &*indexed)
        && execute(m_db, QStringLiteral("COMMIT")))
        return;
    execute(m_db, QStringLiteral("ROLLBACK"));
}

bool SessionStore::importEntry(const TranscriptEntry& entry, bool checked, const TranscriptEntry* indexed)
{
    if (!indexed)
        indexed = &entry;
    {
        // Indexed now: no longer one to pass over.
        Statement forget(m_db, QStringLiteral("DELETE FROM unindexable_transcripts WHERE path = ?"));
        if (forget.isPrepared()) {
            forget.bind(1, entry.transcriptPath);
            forget.step();
        }
    }
    bool hasRow = false;
    {
        Statement lookUp(m_db, QStringLiteral("SELECT id FROM sessions WHERE id = ?"));
        if (!lookUp.isPrepared())
            return false;
        lookUp.bind(1, entry.sessionID);
        hasRow = lookUp.step() == SQLITE_ROW;
    }
    if (!hasRow) {
        Statement insert(m_db, QStringLiteral(
            "INSERT INTO sessions (id, session_id, agent_tool, project_dir, project_name, status, transcript_path, "
            "git_branch, created_at, updated_at, ended_at) VALUES (?, ?, 'claude-code', ?, ?, 'ready', ?, ?, ?, ?, ?)"));
        if (!insert.isPrepared())
            return false;
        insert.bind(1, entry.sessionID);
        insert.bind(2, entry.sessionID);
        insert.bind(3, entry.projectDir);
        insert.bind(4, entry.projectName);
        insert.bind(5, entry.transcriptPath);
        insert.bind(6, entry.gitBranch);
        insert.bind(7, entry.startedAt);
        insert.bind(8, entry.endedAt ? entry.endedAt : entry.startedAt);
        insert.bind(9, entry.endedAt);
        if (insert.step() != SQLITE_DONE && checked)
            return false;
    }
    const std::optional<int> inserted =
        insertIndexRow(m_db, {entry.sessionID, indexed->projectName, indexed->projectDir, indexed->gitBranch,
                              indexed->prompts, indexed->toolHistory, indexed->summary});
    return !checked || inserted == SQLITE_DONE;
}
