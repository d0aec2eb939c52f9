#include "sessions/transcriptreader.h"

#include "core/debuglog.h"
#include "platform/regularfile.h"
#include "sessions/sessionmanager.h"
#include "sessions/transcriptparser.h"
#include "sessions/transcriptrecordparser.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Larger counts are nonsense; the cap keeps the arithmetic far from overflowing.
constexpr qint64 kMaxTokenCount = qint64(1) << 40;

// Hands the records of a tail to `decide`, newest first, until it gives an answer. Pieces that are not
// JSON objects (the cut first line among them) are passed over.
template<typename Answer>
std::optional<Answer> newestDeciding(const QString& tail,
                                     const std::function<std::optional<Answer>(const TranscriptRecord&)>& decide)
{
    QByteArray bytes = tail.toUtf8();
    const qsizetype size = bytes.size();
    bytes.append(TranscriptRecordParser::kPadding, ' ');
    const char* const data = bytes.constData();
    TranscriptRecordParser parser;
    qsizetype end = size;
    while (end >= 0) {
        const void* feed = end > 0 ? memrchr(data, '\n', size_t(end)) : nullptr;
        const qsizetype start = feed ? static_cast<const char*>(feed) - data + 1 : 0;
        const QByteArrayView piece(data + start, end - start);
        end = start - 1;
        if (piece.isEmpty())
            continue;
        if (const TranscriptRecord* record = parser.parse(piece, bytes.size() - start)) {
            if (auto answer = decide(*record))
                return answer;
        }
    }
    return std::nullopt;
}

// The record the agent writes when the user stops it: "[Request interrupted by user]" during a turn, and
// "[Request interrupted by user for tool use]" when a permission prompt is declined.
bool isInterruption(const TranscriptRecord& record)
{
    if (!record.hasMessage)
        return false;
    static const QString marker = QStringLiteral("[Request interrupted by user");
    const auto isMarked = [](const RecordText& text) { return text.toString().startsWith(marker); };
    if (record.message.contentText)
        return isMarked(*record.message.contentText);
    return record.message.blocks.size() == 1 && record.message.blocks.front().type
           && *record.message.blocks.front().type == "text" && record.message.blocks.front().text
           && isMarked(*record.message.blocks.front().text);
}

qint64 tokenCount(const TokenCount& count)
{
    const qint64 value = count.value_or(-1);
    if (value < 0)
        return 0;
    return std::min(value, kMaxTokenCount);
}

// The tail of a file: its last bytes, or the whole file when it is smaller. Cut from the middle, the
// tail may start inside a character; those continuation bytes belong to a line that is skipped anyway.
std::optional<QString> readTail(const QString& path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return std::nullopt;
    const qint64 size = file.size();
    const qint64 offset = size - std::min(size, TranscriptReader::kTailBytes);
    if (!file.seek(offset))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    file.close();
    return decodeUtf8Strictly(offset > 0 ? withoutLeadingContinuationBytes(bytes) : QByteArrayView(bytes));
}

} // namespace

TranscriptReader::TranscriptReader(Clock clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
    m_readers.setMaxThreadCount(1);
}

TranscriptReader::~TranscriptReader()
{
    // A read under way posts its findings to this object: it ends before the object does.
    m_readers.waitForDone();
}

void TranscriptReader::setSessionManager(SessionManager* sessionManager)
{
    m_sessionManager = sessionManager;
}

SessionManager* TranscriptReader::sessionManager() const
{
    return m_sessionManager;
}

void TranscriptReader::start(double intervalSeconds)
{
    stop();
    m_timer = std::make_unique<QTimer>(this);
    m_timer->setInterval(std::max(1, int(intervalSeconds * 1000)));
    connect(m_timer.get(), &QTimer::timeout, this, &TranscriptReader::check);
    m_timer->start();
    check();
}

void TranscriptReader::stop()
{
    m_timer.reset();
}

// What one pass learnt of one session's transcript, off the main thread.
struct TranscriptReader::Finding {
    QPointer<TovSession> session;
    QString shortID;
    std::optional<qint64> percent;
    TurnEnd turnEnd = TurnEnd::none;
};

void TranscriptReader::check()
{
    if (!m_sessionManager) {
        debugLog(QStringLiteral("TranscriptReader: no sessionManager"));
        return;
    }
    QList<TovSession*> alive;
    for (TovSession* session : m_sessionManager->sessions()) {
        if (session->isAlive())
            alive.append(session);
    }
    debugLog(QStringLiteral("TranscriptReader: checking %1 alive sessions").arg(alive.size()));

    // What the reads need, taken here: sessions are touched on the main thread only.
    struct Job {
        QPointer<TovSession> session;
        QString shortID;
        QString path;
        qint64 window;
    };
    QList<Job> jobs;
    for (TovSession* session : alive) {
        const QString shortID = session->id().left(8);
        const std::optional<QString> resolved = session->resolvedTranscriptPath();
        debugLog(QStringLiteral("TranscriptReader: session=%1 transcriptPath=%2 resolved=%3")
                     .arg(shortID, loggedValue(session->transcriptPath().value_or(QStringLiteral("nil"))),
                          loggedValue(resolved.value_or(QStringLiteral("nil")))));
        if (!resolved)
            continue;
        const qint64 window = session->contextWindowSize().value_or(kDefaultContextWindow);
        jobs.append({session, shortID, *resolved, window > 0 ? window : kDefaultContextWindow});
    }
    if (jobs.isEmpty())
        return;
    if (m_reading) {
        m_checkAgain = true;
        return;
    }

    m_reading = true;
    m_readers.start([this, jobs] {
        QList<Finding> findings;
        for (const Job& job : jobs) {
            const std::optional<QString> tail = readTail(job.path);
            if (tail)
                findings.append({job.session, job.shortID, contextPercentRemaining(*tail, job.window), turnEnd(*tail)});
        }
        QMetaObject::invokeMethod(this, [this, findings] { apply(findings); }, Qt::QueuedConnection);
    });
}

void TranscriptReader::apply(const QList<Finding>& findings)
{
    m_reading = false;
    applyFindings(findings);
    if (std::exchange(m_checkAgain, false) && m_timer)
        check();
}

void TranscriptReader::applyFindings(const QList<Finding>& findings)
{
    for (const Finding& finding : findings) {
        // A session the registry let go of meanwhile, or one another change already ended, is left alone.
        if (!finding.session || !m_sessionManager || !finding.session->isAlive())
            continue;
        TovSession* session = finding.session;
        if (finding.percent)
            debugLog(QStringLiteral("TranscriptReader: session=%1 contextPercent=%2%")
                         .arg(finding.shortID, QString::number(*finding.percent)));
        std::optional<QDateTime> turnEnded;
        if (finding.turnEnd != TurnEnd::none) {
            if (session->state() == SessionState::working)
                debugLog(QStringLiteral("TranscriptReader: session=%1 detected idle from transcript").arg(finding.shortID));
            turnEnded = now();
        }
        m_sessionManager->applyTranscriptCheck(session, finding.percent, turnEnded,
                                               finding.turnEnd == TurnEnd::interrupted);
    }
}

std::optional<qint64> TranscriptReader::contextPercentRemaining(const QString& tail, qint64 contextWindowSize)
{
    if (contextWindowSize <= 0)
        contextWindowSize = kDefaultContextWindow;
    return newestDeciding<qint64>(tail, [contextWindowSize](const TranscriptRecord& record) -> std::optional<qint64> {
        if (!record.type || !(*record.type == "assistant") || !record.hasMessage || !record.message.usage)
            return std::nullopt;
        const TokenUsage& usage = *record.message.usage;
        const qint64 sum = tokenCount(usage.inputTokens) + tokenCount(usage.cacheCreationInputTokens)
                           + tokenCount(usage.cacheReadInputTokens);
        return std::max<qint64>(0, 100 - sum * 100 / contextWindowSize);
    });
}

TranscriptReader::TurnEnd TranscriptReader::turnEnd(const QString& tail)
{
    return newestDeciding<TurnEnd>(tail, [](const TranscriptRecord& record) -> std::optional<TurnEnd> {
        if (!record.type)
            return std::nullopt;
        if (*record.type == "result")
            return TurnEnd::ended;
        if (*record.type == "assistant") {
            const bool ended = record.hasMessage && record.message.stopReason && *record.message.stopReason == "end_turn";
            return ended ? TurnEnd::ended : TurnEnd::none;
        }
        if (*record.type == "user")
            return isInterruption(record) ? TurnEnd::interrupted : TurnEnd::none;
        // Anything else ("progress", "system", "last-prompt", "cost-state", ...) is bookkeeping.
        return std::nullopt;
    }).value_or(TurnEnd::none);
}

QDateTime TranscriptReader::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}
