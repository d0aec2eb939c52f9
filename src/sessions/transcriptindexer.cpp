#include "sessions/transcriptindexer.h"

#include "core/debuglog.h"
#include "platform/defaults.h"
#include "platform/regularfile.h"
#include "platform/settings.h"
#include "sessions/transcriptparser.h"
#include "sessions/tovsession.h"
#include "sessions/transcriptrecordparser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

namespace {

const QString kReindexKey = Settings::transcriptsReindexedKey;

// The prompt text of a user message: its content text, else the first non-empty text block.
std::optional<QString> promptText(const RecordMessage& message)
{
    if (message.contentText)
        return message.contentText->isEmpty() ? std::nullopt : std::optional(message.contentText->toString());
    if (!message.contentIsBlocks)
        return std::nullopt;
    for (const ContentBlock& block : message.blocks) {
        if (block.type && *block.type == "text" && block.text && !block.text->isEmpty())
            return block.text->toString();
    }
    return std::nullopt;
}

// What the records of one transcript add up to.
struct TranscriptSummary {
    std::optional<QString> cwd;
    std::optional<QString> branch;
    std::optional<QString> firstTime;
    std::optional<QString> lastTime;
    // The prompts as the registry keeps a session's prompt history (each text and all of them within the
    // same bounds), so that the index row holds what it would; the first one also whatever came after it.
    std::optional<QString> firstPrompt;
    QStringList prompts;
    qsizetype promptsLength = 0;
    QStringList tools;

    void add(const TranscriptRecord& record);
};

void TranscriptSummary::add(const TranscriptRecord& record)
{
    if (!branch && record.gitBranch)
        branch = record.gitBranch->toString();
    if (!cwd && record.cwd)
        cwd = record.cwd->toString();
    if (record.timestamp) {
        lastTime = record.timestamp->toString();
        if (!firstTime)
            firstTime = lastTime;
    }
    if (!record.type || !record.hasMessage)
        return;
    if (*record.type == "user") {
        const std::optional<QString> text = promptText(record.message);
        if (!text)
            return;
        const QString prompt = TovSession::storedText(stripSystemTags(*text).trimmed());
        if (prompt.isEmpty())
            return;
        if (!firstPrompt)
            firstPrompt = prompt;
        prompts.append(prompt);
        // A transcript of thousands of prompts holds no more of them in memory than twice what is kept.
        if ((promptsLength += prompt.size() + 1) > 2 * TovSession::promptHistoryLimit) {
            prompts = TovSession::storedPromptHistory(prompts);
            promptsLength = 0;
            for (const QString& kept : std::as_const(prompts))
                promptsLength += kept.size() + 1;
        }
    } else if (*record.type == "assistant" && record.message.contentIsBlocks) {
        for (const ContentBlock& block : record.message.blocks) {
            if (block.type && *block.type == "tool_use" && block.name)
                tools.append(block.name->toString());
        }
    }
}

// The file's size and modification time as it stands; none when it cannot be looked at.
std::optional<TranscriptFileStamp> fileStamp(const QString& path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return TranscriptFileStamp{qint64(status.st_size),
                               qint64(status.st_mtim.tv_sec) * 1'000'000'000 + qint64(status.st_mtim.tv_nsec)};
}

} // namespace

namespace TranscriptIndexer {

void backfill(SessionStoring& store, const std::atomic_bool& stop, Defaults& defaults)
{
    const QString projectsFolder = QDir::homePath() + QStringLiteral("/.claude/projects");
    if (!QFileInfo::exists(projectsFolder))
        return;
    // The one-time re-index reads every transcript again and replaces the index rows of the session it
    // belongs to; a session none is found for (one that ran before the folder existed, one whose transcript
    // is gone) keeps the rows it had, and stays found.
    const bool reindexing = !defaults.boolValue(kReindexKey).value_or(false);
    if (reindexing)
        store.forgetUnindexableTranscripts();
    const QDir projects(projectsFolder);
    if (!projects.isReadable())
        return;
    const QStringList entries = projects.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                   QDir::Unsorted);
    const QSet<QString> indexed = reindexing ? QSet<QString>() : store.indexedSessionIDs();
    const QHash<QString, TranscriptFileStamp> unindexable = store.unindexableTranscripts();
    // The sessions whose earlier rows this re-index replaced: a second transcript of one (the same id in
    // two project folders) adds its row beside the first.
    QSet<QString> replaced;
    int count = 0;
    for (const QString& entryName : entries) {
        const QString folderPath = projectsFolder + QLatin1Char('/') + entryName;
        const QDir folder(folderPath);
        if (!QFileInfo(folderPath).isDir() || !folder.isReadable())
            continue;
        const QString derivedProjectDir = QString(entryName).replace(QLatin1Char('-'), QLatin1Char('/'));
        const QStringList names =
            folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
        for (const QString& name : names) {
            if (stop.load())
                break;
            if (!name.endsWith(QLatin1String(".jsonl")))
                continue;
            const QString sessionID = name.chopped(6);
            if (indexed.contains(sessionID))
                continue;
            const QString path = folderPath + QLatin1Char('/') + name;
            const std::optional<TranscriptFileStamp> stamp = fileStamp(path);
            if (const auto known = unindexable.constFind(path); stamp && known != unindexable.cend() && *known == *stamp)
                continue;
            if (const auto entry = parseTranscript(path, sessionID, derivedProjectDir, &stop)) {
                if (reindexing && !replaced.contains(sessionID)) {
                    store.reimportTranscriptEntry(*entry);
                    replaced.insert(sessionID);
                } else {
                    store.importTranscriptEntry(*entry);
                }
                ++count;
            } else if (stamp && !stop.load()) {
                // Read whole and nothing to index: not again until it changes.
                store.rememberUnindexableTranscript(path, *stamp);
            }
        }
        if (stop.load())
            break;
    }
    if (count > 0)
        debugLog(QStringLiteral("TranscriptIndexer: backfilled %1 sessions from transcript files").arg(count));
    // Done once every transcript was read; a pass cut short begins again at the next launch.
    if (reindexing && !stop.load())
        defaults.setValue(kReindexKey, true);
}

std::optional<TranscriptEntry> parseTranscript(const QString& path, const QString& sessionID,
                                               const QString& derivedProjectDir, const std::atomic_bool* stop)
{
    QFile file;
    if (!openRegularFile(file, path))
        return std::nullopt;
    TranscriptSummary summary;
    TranscriptRecordParser parser;
    TranscriptLineReader reader(file, {.cancel = stop, .path = path});
    QByteArrayView line;
    while (reader.next(line)) {
        if (!TranscriptRecordParser::isValidUtf8(line))
            return std::nullopt;
        if (line.isEmpty())
            continue;
        if (const TranscriptRecord* record = parser.parse(line, reader.readableFrom(line.data())))
            summary.add(*record);
    }
    if (reader.failed() || reader.cancelled() || summary.prompts.isEmpty())
        return std::nullopt;
    const QString projectDir = summary.cwd.value_or(derivedProjectDir);
    return TranscriptEntry{sessionID,
                           projectDir,
                           lastPathComponent(projectDir),
                           summary.branch,
                           TovSession::storedPromptHistory(summary.prompts).join(QLatin1Char('\n')),
                           summary.tools.join(QLatin1Char(' ')),
                           summary.firstPrompt,
                           summary.firstTime,
                           summary.lastTime,
                           path};
}

} // namespace TranscriptIndexer

TranscriptIndexerThread::TranscriptIndexerThread(std::shared_ptr<SessionStoring> store)
    : TranscriptIndexerThread(std::move(store), Defaults::standard())
{
}

TranscriptIndexerThread::TranscriptIndexerThread(std::shared_ptr<SessionStoring> store, Defaults& defaults,
                                                 std::function<void(SessionStoring&)> before)
    : m_store(std::move(store))
    , m_defaults(defaults)
    , m_before(std::move(before))
{
}

TranscriptIndexerThread::~TranscriptIndexerThread()
{
    stop();
}

void TranscriptIndexerThread::start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] {
        if (m_before && !m_stop.load())
            m_before(*m_store);
        TranscriptIndexer::backfill(*m_store, m_stop, m_defaults);
    }));
    m_thread->setObjectName(QStringLiteral("TranscriptIndexer"));
    m_thread->start(QThread::LowPriority);
}

void TranscriptIndexerThread::stop()
{
    m_stop.store(true);
    wait();
}

void TranscriptIndexerThread::wait()
{
    if (m_thread)
        m_thread->wait();
}
