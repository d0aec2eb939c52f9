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
    bool idle = false;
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
    if (jobs.isEmpty() || m_reading)
        return;

    m_reading = true;
    m_readers.start([this, jobs] {
        QList<Finding> findings;
        for (const Job& job : jobs) {
            const std::optional<QString> tail = readTail(job.path);
            if (tail)
                findings.append({job.session, job.shortID, contextPercentRemaining(*tail, job.window), isIdle(*tail)});
        }
        QMetaObject::invokeMethod(this, [this, findings] { apply(findings); }, Qt::QueuedConnection);
    });
}

void TranscriptReader::apply(const QList<Finding>& findings)
{
    m_reading = false;
    for (const Finding& finding : findings) {
        // A session the registry let go of meanwhile, or one another change already ended, is left alone.
        if (!finding.session || !m_sessionManager || !finding.session->isAlive())
            continue;
        TovSession* session = finding.session;
        if (finding.percent)
            debugLog(QStringLiteral("TranscriptReader: session=%1 contextPercent=%2%")
                         .arg(finding.shortID, QString::number(*finding.percent)));
        std::optional<QDateTime> turnEnded;
        if (session->state() == SessionState::working && finding.idle) {
            debugLog(QStringLiteral("TranscriptReader: session=%1 detected idle from transcript").arg(finding.shortID));
            turnEnded = now();
        }
        m_sessionManager->applyTranscriptCheck(session, finding.percent, turnEnded);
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

bool TranscriptReader::isIdle(const QString& tail)
{
    return newestDeciding<bool>(tail, [](const TranscriptRecord& record) -> std::optional<bool> {
        if (!record.type)
            return std::nullopt;
        if (*record.type == "result")
            return true;
        if (*record.type == "assistant")
            return record.hasMessage && record.message.stopReason && *record.message.stopReason == "end_turn";
        if (*record.type == "user")
            return false;
        // Anything else ("progress", "system", "last-prompt", "cost-state", ...) is bookkeeping.
        return std::nullopt;
    }).value_or(false);
}

QDateTime TranscriptReader::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}
