#include "sessions/tovsession.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

template <typename T>
QVariant variantOf(const std::optional<T>& value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// The white space trimmed from preview lines: space separators and tabs, never line breaks.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

// Lines split at each line feed that is a character of its own: a CR LF pair is one character that is
// not a line feed, so it never splits. Empty pieces are dropped.
QList<QStringView> lineFeedPieces(QStringView text)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' || (i > 0 && text[i - 1] == u'\r'))
            continue;
        if (i > start)
            pieces.append(text.mid(start, i - start));
        start = i + 1;
    }
    if (start < text.size())
        pieces.append(text.mid(start));
    return pieces;
}

bool isPreviewWorthy(const QString& trimmed)
{
    if (trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("```")))
        return false;
    for (QChar c : trimmed) {
        if (c != u'-' && c != u'=' && c != u'#')
            return true;
    }
    return false;
}

// Positions where user-perceived characters (grapheme clusters) begin, plus the text's end.
QList<qsizetype> graphemeBoundaries(const QString& text)
{
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0 && at <= text.size(); at = finder.toNextBoundary()) {
        boundaries.append(at);
        if (at == text.size())
            break;
    }
    return boundaries;
}

// A transcript is a regular file (or a link to one). The path comes from the hook: a pipe or a device named
// there would block its reader on open or never reach an end.
bool isTranscriptFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

constexpr qsizetype previewLimit = 120;
constexpr qsizetype previewCut = 117;

} // namespace

TovSession::TovSession(const QString& id, AgentTool agentTool, const std::optional<QString>& terminalType,
                       const std::optional<QString>& terminalSessionID, SessionState state,
                       const std::optional<QString>& projectName, const std::optional<QString>& cwd,
                       const std::optional<QString>& lastPrompt, const std::optional<QString>& toolName,
                       std::optional<qint64> pid, std::optional<double> pidStartTime,
                       const std::optional<QString>& lastMessage, const QDateTime& lastUpdated,
                       const QDateTime& startedAt, bool isAlive, QObject* parent)
    : QObject(parent)
    , m_id(id)
    , m_agentTool(agentTool)
    , m_terminalType(terminalType)
    , m_terminalSessionID(terminalSessionID)
    , m_state(state)
    , m_lastMessage(lastMessage)
    , m_lastUpdated(lastUpdated)
    , m_startedAt(startedAt)
    , m_isAlive(isAlive)
    , m_projectName(projectName)
    , m_cwd(cwd)
    , m_lastPrompt(lastPrompt)
    , m_toolName(toolName)
    , m_pid(pid)
    , m_pidStartTime(pidStartTime)
{
}

void TovSession::setAgentTool(AgentTool value)
{
    update(m_agentTool, value, {&TovSession::agentToolChanged, &TovSession::statusTextChanged});
}

void TovSession::setTerminalType(const std::optional<QString>& value)
{
    update(m_terminalType, value, {&TovSession::terminalTypeChanged});
}

void TovSession::setTerminalSessionID(const std::optional<QString>& value)
{
    update(m_terminalSessionID, value, {&TovSession::terminalSessionIDChanged});
}

void TovSession::setState(SessionState value)
{
    update(m_state, value,
           {&TovSession::stateChanged, &TovSession::statusTextChanged, &TovSession::previewTextChanged});
}

void TovSession::setLastAttentionDate(const std::optional<QDateTime>& value)
{
    update(m_lastAttentionDate, value, {&TovSession::lastAttentionDateChanged});
}

void TovSession::setLastMessage(const std::optional<QString>& value)
{
    update(m_lastMessage, value, {&TovSession::lastMessageChanged, &TovSession::previewTextChanged});
}

void TovSession::setLastUpdated(const QDateTime& value)
{
    update(m_lastUpdated, value, {&TovSession::lastUpdatedChanged});
}

void TovSession::setStartedAt(const QDateTime& value)
{
    update(m_startedAt, value, {&TovSession::startedAtChanged});
}

void TovSession::setEndedAt(const std::optional<QDateTime>& value)
{
    update(m_endedAt, value, {&TovSession::endedAtChanged});
}

void TovSession::setIsAlive(bool value)
{
    update(m_isAlive, value, {&TovSession::isAliveChanged, &TovSession::statusTextChanged});
}

void TovSession::setProjectName(const std::optional<QString>& value)
{
    update(m_projectName, value, {&TovSession::projectNameChanged});
}

void TovSession::setCwd(const std::optional<QString>& value)
{
    update(m_cwd, value, {&TovSession::cwdChanged});
}

void TovSession::setLastPrompt(const std::optional<QString>& value)
{
    update(m_lastPrompt, value, {&TovSession::lastPromptChanged, &TovSession::previewTextChanged});
}

void TovSession::setToolName(const std::optional<QString>& value)
{
    update(m_toolName, value, {&TovSession::toolNameChanged, &TovSession::statusTextChanged});
}

void TovSession::setToolDetail(const std::optional<QString>& value)
{
    update(m_toolDetail, value, {&TovSession::toolDetailChanged, &TovSession::previewTextChanged});
}

void TovSession::setPid(std::optional<qint64> value)
{
    update(m_pid, value, {&TovSession::pidChanged});
}

void TovSession::setShellPid(std::optional<qint64> value)
{
    update(m_shellPid, value, {&TovSession::shellPidChanged});
}

void TovSession::setPidStartTime(std::optional<double> value)
{
    update(m_pidStartTime, value, {&TovSession::pidStartTimeChanged});
}

void TovSession::setTranscriptPath(const std::optional<QString>& value)
{
    update(m_transcriptPath, value, {&TovSession::transcriptPathChanged});
}

void TovSession::setGitBranch(const std::optional<QString>& value)
{
    update(m_gitBranch, value, {&TovSession::gitBranchChanged});
}

void TovSession::setContextPercent(std::optional<qint64> value)
{
    update(m_contextPercent, value, {&TovSession::contextPercentChanged});
}

void TovSession::setContextWindowSize(std::optional<qint64> value)
{
    update(m_contextWindowSize, value, {&TovSession::contextWindowSizeChanged});
}

void TovSession::setGitLinesAdded(std::optional<qint64> value)
{
    update(m_gitLinesAdded, value, {&TovSession::gitLinesAddedChanged});
}

void TovSession::setGitLinesRemoved(std::optional<qint64> value)
{
    update(m_gitLinesRemoved, value, {&TovSession::gitLinesRemovedChanged});
}

void TovSession::setTelegramTopicID(std::optional<qint64> value)
{
    update(m_telegramTopicID, value, {&TovSession::telegramTopicIDChanged});
}

void TovSession::setQuestions(const std::optional<Questions>& value)
{
    update(m_questions, value, {&TovSession::questionsChanged});
}

void TovSession::setActiveSubagentCount(qint64 value)
{
    update(m_activeSubagentCount, value, {&TovSession::activeSubagentCountChanged});
}

void TovSession::setIsCompacting(bool value)
{
    update(m_isCompacting, value, {&TovSession::isCompactingChanged});
}

void TovSession::setPromptHistory(const QStringList& value)
{
    update(m_promptHistory, value, {&TovSession::promptHistoryChanged});
}

void TovSession::setToolHistory(const QStringList& value)
{
    update(m_toolHistory, value, {&TovSession::toolHistoryChanged});
}

void TovSession::appendPrompt(const QString& prompt)
{
    m_promptHistory.append(prompt);
    emit promptHistoryChanged();
}

void TovSession::appendTool(const QString& toolName)
{
    m_toolHistory.append(toolName);
    emit toolHistoryChanged();
}

QString TovSession::agentDisplayName(AgentTool tool)
{
    switch (tool) {
    case AgentTool::claudeCode: return QStringLiteral("Claude Code");
    case AgentTool::codex: return QStringLiteral("Codex");
    case AgentTool::aider: return QStringLiteral("Aider");
    case AgentTool::unknown: return QStringLiteral("Unknown");
    }
    return QStringLiteral("Unknown");
}

QString TovSession::statusText() const
{
    if (!m_isAlive)
        return QStringLiteral("Finished");
    switch (m_state) {
    case SessionState::launching: return QStringLiteral("Starting ") + agentDisplayName(m_agentTool) + QStringLiteral("...");
    case SessionState::working: return QStringLiteral("Working...");
    case SessionState::needsPermission:
        return m_toolName ? QStringLiteral("Needs permission: ") + *m_toolName : QStringLiteral("Needs permission");
    case SessionState::hasQuestion: return QStringLiteral("Has questions");
    case SessionState::ready: return QStringLiteral("Ready");
    }
    return QString();
}

std::optional<QString> TovSession::previewText() const
{
    if (m_state == SessionState::needsPermission && m_toolDetail && !m_toolDetail->isEmpty())
        return previewLine(*m_toolDetail);
    if (m_lastMessage) {
        if (auto line = previewLine(*m_lastMessage))
            return line;
    }
    if (m_lastPrompt)
        return previewLine(*m_lastPrompt);
    return std::nullopt;
}

QString TovSession::timeAgo() const
{
    return timeAgoText(m_lastUpdated, QDateTime::currentDateTimeUtc());
}

QString TovSession::timeAgoText(const QDateTime& lastUpdated, const QDateTime& now)
{
    const double seconds = double(lastUpdated.msecsTo(now)) / 1000.0;
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QString::number(qint64(seconds / 60)) + QStringLiteral("m ago");
    if (seconds < 86400)
        return QString::number(qint64(seconds / 3600)) + QStringLiteral("h ago");
    return QString::number(qint64(seconds / 86400)) + QStringLiteral("d ago");
}

std::optional<QString> TovSession::resolvedTranscriptPath() const
{
    if (m_transcriptPath && isTranscriptFile(*m_transcriptPath))
        return m_transcriptPath;
    if (!m_cwd)
        return std::nullopt;
    // The id and the folder come from the hook: one holding a "/" or a NUL could name any .jsonl file of
    // the user instead of this session's transcript, so such a session has no fallback path.
    const QChar nul(u'\0');
    if (m_id.contains(u'/') || m_id.contains(nul) || m_cwd->contains(nul))
        return std::nullopt;
    QString folder = *m_cwd;
    folder.replace(u'/', u'-');
    const QString path = QDir::homePath() + QStringLiteral("/.claude/projects/") + folder + u'/' + m_id
        + QStringLiteral(".jsonl");
    if (isTranscriptFile(path))
        return path;
    return std::nullopt;
}

QVariant TovSession::resolvedTranscriptPathValue() const
{
    return variantOf(resolvedTranscriptPath());
}

std::optional<QString> TovSession::previewLine(const QString& text)
{
    QString chosen;
    for (QStringView piece : lineFeedPieces(text)) {
        const QString trimmed = trimmedBlanks(piece);
        if (isPreviewWorthy(trimmed)) {
            chosen = trimmed;
            break;
        }
    }
    if (chosen.isEmpty())
        return std::nullopt;

    const QString line = shortenPaths(chosen);
    const QList<qsizetype> boundaries = graphemeBoundaries(line);
    const qsizetype characters = boundaries.size() - 1;
    if (characters <= previewLimit)
        return line;

    // Cut before the last space among the first 117 characters, when there is one.
    qsizetype cut = boundaries[previewCut];
    for (qsizetype i = previewCut - 1; i >= 0; --i) {
        if (boundaries[i + 1] - boundaries[i] == 1 && line[boundaries[i]] == u' ') {
            cut = boundaries[i];
            break;
        }
    }
    return line.left(cut) + QChar(0x2026);
}

QString TovSession::shortenPaths(const QString& text)
{
    // Three or more components, each a slash and a run of characters that are not white space, a colon,
    // a comma, a closing bracket or a quote.
    static const QRegularExpression pattern(QStringLiteral(R"((/[^\t\n\f\r\p{Z}:,\]"']+){3,})"));
    if (!pattern.isValid())
        return text;

    QList<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        matches.append(it.next());

    QString result = text;
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        const QStringList parts = match->captured(0).split(u'/', Qt::SkipEmptyParts);
        if (parts.size() <= 2)
            continue;
        const QString shortened = QChar(0x2026) + u'/' + parts[parts.size() - 2] + u'/' + parts.last();
        result.replace(match->capturedStart(0), match->capturedLength(0), shortened);
    }
    return result;
}

QVariant TovSession::terminalTypeValue() const { return variantOf(m_terminalType); }
QVariant TovSession::terminalSessionIDValue() const { return variantOf(m_terminalSessionID); }
QVariant TovSession::lastAttentionDateValue() const { return variantOf(m_lastAttentionDate); }
QVariant TovSession::lastMessageValue() const { return variantOf(m_lastMessage); }
QVariant TovSession::endedAtValue() const { return variantOf(m_endedAt); }
QVariant TovSession::projectNameValue() const { return variantOf(m_projectName); }
QVariant TovSession::cwdValue() const { return variantOf(m_cwd); }
QVariant TovSession::lastPromptValue() const { return variantOf(m_lastPrompt); }
QVariant TovSession::toolNameValue() const { return variantOf(m_toolName); }
QVariant TovSession::toolDetailValue() const { return variantOf(m_toolDetail); }
QVariant TovSession::pidValue() const { return variantOf(m_pid); }
QVariant TovSession::shellPidValue() const { return variantOf(m_shellPid); }
QVariant TovSession::pidStartTimeValue() const { return variantOf(m_pidStartTime); }
QVariant TovSession::transcriptPathValue() const { return variantOf(m_transcriptPath); }
QVariant TovSession::gitBranchValue() const { return variantOf(m_gitBranch); }
QVariant TovSession::contextPercentValue() const { return variantOf(m_contextPercent); }
QVariant TovSession::contextWindowSizeValue() const { return variantOf(m_contextWindowSize); }
QVariant TovSession::gitLinesAddedValue() const { return variantOf(m_gitLinesAdded); }
QVariant TovSession::gitLinesRemovedValue() const { return variantOf(m_gitLinesRemoved); }
QVariant TovSession::telegramTopicIDValue() const { return variantOf(m_telegramTopicID); }
QVariant TovSession::previewTextValue() const { return variantOf(previewText()); }

QVariantList TovSession::questionsValue() const
{
    QVariantList list;
    if (!m_questions)
        return list;
    for (const HookEvent::Question& question : *m_questions) {
        QVariantMap entry{{QStringLiteral("question"), question.question}};
        if (question.header)
            entry.insert(QStringLiteral("header"), *question.header);
        if (question.multiSelect)
            entry.insert(QStringLiteral("multiSelect"), *question.multiSelect);
        QVariantList options;
        for (const HookEvent::QuestionOption& option : question.options.value_or(QList<HookEvent::QuestionOption>())) {
            QVariantMap optionEntry{{QStringLiteral("label"), option.label}};
            if (option.description)
                optionEntry.insert(QStringLiteral("description"), *option.description);
            options.append(optionEntry);
        }
        entry.insert(QStringLiteral("options"), options);
        list.append(entry);
    }
    return list;
}
