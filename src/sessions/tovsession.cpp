/*
 * Implements the session object that the registry and the views share. Each setter hands the
 * record field, the new value and the change signals that value affects to update(); long texts
 * are cut to the stored limit on the way in, and the prompt history is also bounded on the way in.
 * Read-only views derive the status, preview and permission texts. While a permission is held, its
 * tool name, detail and texts replace the record's in those views. The one-click permission text
 * is built on first use and dropped whenever the shown tool text changes, so it is never stale.
 */
#include "sessions/tovsession.h"

#include "core/textcut.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

template <typename T>
QVariant variantOf(const std::optional<T>& value)
{
    // An empty optional becomes an invalid QVariant, which tells a missing value apart from an
    // empty string or a zero.
    return value ? QVariant::fromValue(*value) : QVariant();
}

// The white space trimmed from preview lines: space separators and tabs, never line breaks.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(QStringView text)
{
    // Only isBlank characters are trimmed, from both ends. A line made only of blanks comes back
    // empty, and isPreviewWorthy rejects it.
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
        // A line feed right after a carriage return does not split: "a\r\nb" stays one piece,
        // while "a\n\nb" gives "a" and "b" because the empty piece between them is dropped.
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
    // Rejects empty lines, code fence lines, and lines made only of '-', '=' and '#' (rules and
    // bare heading marks). "## Plan" passes because of its other characters.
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
    // toNextBoundary returns -1 when no boundary is left, which ends the loop. The break records
    // the end position exactly once. For "ab" the list is 0, 1, 2, so its size minus one counts
    // the characters.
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

QString stored(const QString& text)
{
    // A longer text keeps storedTextLimit - 1 code units, cut at a character boundary, and then
    // gets the one-character ellipsis, so the ellipsis fits inside the limit.
    if (text.size() <= TovSession::storedTextLimit)
        return text;
    // The ellipsis tells the cut text from a whole one wherever it is shown.
    return cutAtCharacterBoundary(text, TovSession::storedTextLimit - 1) + QStringLiteral("…");
}

std::optional<QString> stored(const std::optional<QString>& text)
{
    return text ? std::optional<QString>(stored(*text)) : std::nullopt;
}

QStringList stored(const QStringList& texts)
{
    QStringList kept;
    kept.reserve(texts.size());
    for (const QString& text : texts)
        kept.append(stored(text));
    return kept;
}

// The newest entries that fit in the prompt history's bound; the newest always stays.
QStringList boundedPromptHistory(QStringList prompts)
{
    // Walks from the newest entry backwards, counting each entry's length plus one. With a limit
    // of 10 and ["aaaa","bbbb","cc"], the totals are 3, 8, then 13, so the oldest entry is
    // removed. The first step can never break, so a single oversized newest prompt is kept alone.
    // An empty list stays empty.
    qsizetype total = 0;
    qsizetype first = prompts.size();
    while (first > 0) {
        total += prompts[first - 1].size() + 1;
        if (total > TovSession::promptHistoryLimit && first < prompts.size())
            break;
        --first;
    }
    if (first > 0)
        prompts.remove(0, first);
    return prompts;
}

// A preview longer than 120 user-perceived characters is cut to at most 117 of them, followed by
// an ellipsis.
constexpr qsizetype previewLimit = 120;
constexpr qsizetype previewCut = 117;

} // namespace

QString TovSession::storedText(const QString& text)
{
    return stored(text);
}

QStringList TovSession::storedPromptHistory(const QStringList& prompts)
{
    // Applies the same per-entry cut and total bound that setPromptHistory applies.
    return boundedPromptHistory(stored(prompts));
}

TovSession::TovSession(TovSessionRecord record, QObject* parent)
    : QObject(parent)
    , m_record(std::move(record))
{
}

void TovSession::setAgentTool(AgentTool value)
{
    update(m_record.agentTool, value, {&TovSession::agentToolChanged, &TovSession::statusTextChanged});
}

void TovSession::setTerminalType(const std::optional<QString>& value)
{
    update(m_record.terminalType, value, {&TovSession::terminalTypeChanged});
}

void TovSession::setTerminalSessionID(const std::optional<QString>& value)
{
    update(m_record.terminalSessionID, value, {&TovSession::terminalSessionIDChanged});
}

void TovSession::setState(SessionState value)
{
    // What an answer that did not go said no longer stands once the session moved on.
    if (value != m_record.state)
        setAnswerNotSentText({});
    update(m_record.state, value,
           {&TovSession::stateChanged, &TovSession::statusTextChanged, &TovSession::previewTextChanged});
}

void TovSession::setLastAttentionDate(const std::optional<QDateTime>& value)
{
    update(m_record.lastAttentionDate, value, {&TovSession::lastAttentionDateChanged});
}

void TovSession::setLastMessage(const std::optional<QString>& value)
{
    // Every message clears the permission-asking flag, even one equal to the current message. A
    // caller that knows the new message asks for permission must set the flag after this call, or
    // the flag is lost.
    update(m_record.lastMessage, stored(value), {&TovSession::lastMessageChanged, &TovSession::previewTextChanged});
    setLastMessageAsksPermission(false);
}

void TovSession::setLastMessageAsksPermission(bool value)
{
    if (m_lastMessageAsksPermission == value)
        return;
    m_lastMessageAsksPermission = value;
    emit previewTextChanged();
}

void TovSession::setLastUpdated(const QDateTime& value)
{
    update(m_record.lastUpdated, value, {&TovSession::lastUpdatedChanged});
}

void TovSession::setStartedAt(const QDateTime& value)
{
    update(m_record.startedAt, value, {&TovSession::startedAtChanged});
}

void TovSession::setEndedAt(const std::optional<QDateTime>& value)
{
    update(m_record.endedAt, value, {&TovSession::endedAtChanged});
}

void TovSession::setIsAlive(bool value)
{
    update(m_record.isAlive, value, {&TovSession::isAliveChanged, &TovSession::statusTextChanged});
}

void TovSession::setProjectName(const std::optional<QString>& value)
{
    update(m_record.projectName, value, {&TovSession::projectNameChanged});
}

void TovSession::setCwd(const std::optional<QString>& value)
{
    update(m_record.cwd, value, {&TovSession::cwdChanged});
}

void TovSession::setLastPrompt(const std::optional<QString>& value)
{
    update(m_record.lastPrompt, stored(value), {&TovSession::lastPromptChanged, &TovSession::previewTextChanged});
}

void TovSession::setToolName(const std::optional<QString>& value)
{
    update(m_record.toolName, value, {&TovSession::toolNameChanged, &TovSession::statusTextChanged});
}

void TovSession::setToolDetail(const std::optional<QString>& value)
{
    update(m_record.toolDetail, stored(value), {&TovSession::toolDetailChanged, &TovSession::previewTextChanged});
}

void TovSession::setToolText(const std::optional<QString>& value, bool whole, const std::optional<QString>& request)
{
    // The whole flag only survives when there is a text or a request for it to describe. While a
    // permission is held, the views show the held texts, so the record changes silently here: no
    // signal is emitted and the cached permission text stays. setHeldPermission compares the texts
    // when the hold ends.
    whole = whole && (value.has_value() || request.has_value());
    if (m_record.toolText == value && m_record.toolTextWhole == whole && m_record.requestText == request)
        return;
    m_record.toolText = value;
    m_record.toolTextWhole = whole;
    m_record.requestText = request;
    if (!m_heldPermission) {
        m_permissionText.reset();
        emit toolTextChanged();
    }
}

void TovSession::setPid(std::optional<qint64> value)
{
    update(m_record.pid, value, {&TovSession::pidChanged});
}

void TovSession::setShellPid(std::optional<qint64> value)
{
    update(m_record.shellPid, value, {&TovSession::shellPidChanged});
}

void TovSession::setPidStartTime(std::optional<double> value)
{
    update(m_record.pidStartTime, value, {&TovSession::pidStartTimeChanged});
}

void TovSession::setTranscriptPath(const std::optional<QString>& value)
{
    update(m_record.transcriptPath, value, {&TovSession::transcriptPathChanged});
}

void TovSession::setGitBranch(const std::optional<QString>& value)
{
    update(m_record.gitBranch, value, {&TovSession::gitBranchChanged});
}

void TovSession::setContextPercent(std::optional<qint64> value)
{
    update(m_record.contextPercent, value, {&TovSession::contextPercentChanged});
}

void TovSession::setContextWindowSize(std::optional<qint64> value)
{
    update(m_record.contextWindowSize, value, {&TovSession::contextWindowSizeChanged});
}

void TovSession::setGitLinesAdded(std::optional<qint64> value)
{
    update(m_record.gitLinesAdded, value, {&TovSession::gitLinesAddedChanged});
}

void TovSession::setGitLinesRemoved(std::optional<qint64> value)
{
    update(m_record.gitLinesRemoved, value, {&TovSession::gitLinesRemovedChanged});
}

void TovSession::setTelegramTopicID(std::optional<qint64> value)
{
    update(m_record.telegramTopicID, value, {&TovSession::telegramTopicIDChanged});
}

void TovSession::setQuestions(const std::optional<Questions>& value)
{
    update(m_record.questions, value, {&TovSession::questionsChanged});
}

void TovSession::setActiveSubagentCount(qint64 value)
{
    update(m_record.activeSubagentCount, value, {&TovSession::activeSubagentCountChanged});
}

void TovSession::setStartedBy(const std::optional<StartingSession>& value)
{
    update(m_record.startedBy, value, {&TovSession::startedByChanged});
}

QString TovSession::startedByText() const
{
    // With a starter titled "pc" this gives "Started by pc", and spokenWithStartedBy gives "Fix,
    // started by pc". With no starter recorded, they give an empty string and the plain name.
    return m_record.startedBy ? QStringLiteral("Started by ") + m_record.startedBy->title : QString();
}

QString TovSession::spokenWithStartedBy(const QString& name) const
{
    return m_record.startedBy ? name + QStringLiteral(", started by ") + m_record.startedBy->title : name;
}

void TovSession::setIsCompacting(bool value)
{
    update(m_record.isCompacting, value, {&TovSession::isCompactingChanged});
}

void TovSession::setPromptHistory(const QStringList& value)
{
    update(m_record.promptHistory, boundedPromptHistory(stored(value)), {&TovSession::promptHistoryChanged});
}

void TovSession::setToolHistory(const QStringList& value)
{
    update(m_record.toolHistory, stored(value), {&TovSession::toolHistoryChanged});
}

void TovSession::appendPrompt(const QString& prompt)
{
    // Unlike the setters, this always emits. The new prompt is cut first, and older entries fall
    // out once the total bound is exceeded.
    m_record.promptHistory.append(stored(prompt));
    m_record.promptHistory = boundedPromptHistory(std::move(m_record.promptHistory));
    emit promptHistoryChanged();
}

void TovSession::appendTool(const QString& toolName)
{
    // The tool history has no total bound, only the per-entry cut.
    m_record.toolHistory.append(stored(toolName));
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

void TovSession::setHeldPermission(const std::optional<HeldPermission>& value)
{
    if (value == m_heldPermission)
        return;
    setAnswerNotSentText({});
    // Compares the texts the views show now with those they will show after the change: the held
    // values, or the record's own when the hold is cleared. Only a real difference drops the
    // cached permission text and emits toolTextChanged, so a hold over identical text keeps the
    // parse allowsOneClick built.
    const bool textChanged = permissionToolText() != (value ? value->toolText : m_record.toolText)
                             || permissionTextWhole() != (value ? value->toolTextWhole : m_record.toolTextWhole)
                             || permissionRequest() != (value ? value->requestText : m_record.requestText);
    m_heldPermission = value;
    if (textChanged)
        m_permissionText.reset();
    emit heldPermissionChanged();
    emit statusTextChanged();
    emit previewTextChanged();
    if (textChanged)
        emit toolTextChanged();
}

void TovSession::setAnswerNotSentText(const QString& text)
{
    // Only clearing an already empty text is skipped; setting the same non-empty text again still
    // emits.
    if (text.isEmpty() && m_answerNotSentText.isEmpty())
        return;
    m_answerNotSentText = text;
    emit answerNotSentTextChanged();
}

std::optional<QString> TovSession::permissionToolName() const
{
    return m_heldPermission ? m_heldPermission->toolName : m_record.toolName;
}

std::optional<QString> TovSession::permissionToolDetail() const
{
    return m_heldPermission ? m_heldPermission->toolDetail : m_record.toolDetail;
}

std::optional<QString> TovSession::permissionToolText() const
{
    return m_heldPermission ? m_heldPermission->toolText : m_record.toolText;
}

bool TovSession::permissionTextWhole() const
{
    return m_heldPermission ? m_heldPermission->toolTextWhole : m_record.toolTextWhole;
}

std::optional<QString> TovSession::permissionRequest() const
{
    return m_heldPermission ? m_heldPermission->requestText : m_record.requestText;
}

bool TovSession::allowsOneClick(QStringView shown) const
{
    // The shown text must be the whole text. The permission text is built on the first call from
    // the request (an empty string when there is none) and reused until a change of the shown text
    // resets it.
    if (!permissionTextWhole())
        return false;
    if (!m_permissionText)
        m_permissionText.emplace(permissionRequest().value_or(QString()));
    return m_permissionText->allowsOneClick(shown);
}

QString TovSession::permissionRequestText() const
{
    // Joins the non-empty tool name and detail with a space: "Bash" and "ls -la" give "Bash ls
    // -la". When both are missing the result is empty, and needsPermissionText then reads just
    // "needs permission".
    QStringList parts;
    for (const std::optional<QString>& part : {permissionToolName(), permissionToolDetail()})
        if (part && !part->isEmpty())
            parts.append(*part);
    return parts.join(QLatin1Char(' '));
}

QString TovSession::needsPermissionText() const
{
    const QString request = permissionRequestText();
    const QString text = QStringLiteral("needs permission");
    return request.isEmpty() ? text : text + QStringLiteral(": ") + request;
}

QString TovSession::statusText() const
{
    // A finished session reads "Finished" whatever its state. The trailing empty return is only
    // reached for a state value outside the enum.
    if (!m_record.isAlive)
        return QStringLiteral("Finished");
    switch (m_record.state) {
    case SessionState::launching: return QStringLiteral("Starting ") + agentDisplayName(m_record.agentTool) + QStringLiteral("…");
    case SessionState::working: return QStringLiteral("Working…");
    case SessionState::needsPermission: {
        const std::optional<QString> tool = permissionToolName();
        return tool ? QStringLiteral("Needs permission: ") + *tool : QStringLiteral("Needs permission");
    }
    case SessionState::hasQuestion: return QStringLiteral("Has questions");
    case SessionState::ready: return QStringLiteral("Ready");
    }
    return QString();
}

std::optional<QString> TovSession::previewText() const
{
    // Preference order: first the tool detail while the session waits for permission, then the
    // last message, then the last prompt. The last message is skipped when it is a permission
    // request that no longer applies, or when it has no worthy line. A prompt with no worthy line
    // gives none.
    if (m_record.state == SessionState::needsPermission) {
        if (const std::optional<QString> detail = permissionToolDetail(); detail && !detail->isEmpty())
            return previewLine(*detail);
    }
    // The agent's request for permission says nothing once the session no longer waits for it.
    const bool stale = m_lastMessageAsksPermission && m_record.state != SessionState::needsPermission;
    if (m_record.lastMessage && !stale) {
        if (auto line = previewLine(*m_record.lastMessage))
            return line;
    }
    if (m_record.lastPrompt)
        return previewLine(*m_record.lastPrompt);
    return std::nullopt;
}

QString TovSession::timeAgo() const
{
    return timeAgoText(m_record.lastUpdated, QDateTime::currentDateTimeUtc());
}

QString TovSession::timeAgoText(const QDateTime& lastUpdated, const QDateTime& now)
{
    // Counts whole units, rounded down: 59 s reads "just now", 125 s "2m ago", 7200 s "2h ago" and
    // 90000 s "1d ago". A lastUpdated later than now gives a negative count, which also reads
    // "just now".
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
    // The recorded path wins when it names a regular file. Otherwise the path is built from the
    // folder with each slash turned into a dash: folder /work/app and id abc give
    // ~/.claude/projects/-work-app/abc.jsonl, used only when that file exists.
    if (m_record.transcriptPath && isTranscriptFile(*m_record.transcriptPath))
        return m_record.transcriptPath;
    if (!m_record.cwd)
        return std::nullopt;
    // The id and the folder come from the hook: one holding a "/" or a NUL could name any .jsonl file of
    // the user instead of this session's transcript, so such a session has no fallback path.
    const QChar nul(u'\0');
    if (m_record.id.contains(u'/') || m_record.id.contains(nul) || m_record.cwd->contains(nul))
        return std::nullopt;
    QString folder = *m_record.cwd;
    folder.replace(u'/', u'-');
    const QString path = QDir::homePath() + QStringLiteral("/.claude/projects/") + folder + u'/' + m_record.id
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

    // Paths are shortened before counting, so the 120-character limit applies to the shortened
    // line.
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
    // An invalid pattern leaves the text as it is.
    if (!pattern.isValid())
        return text;

    QList<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        matches.append(it.next());

    QString result = text;
    // Matches are collected first and replaced from last to first, so the offsets of the earlier
    // matches stay valid. "see /usr/local/lib/x.so" becomes "see …/lib/x.so".
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        const QStringList parts = match->captured(0).split(u'/', Qt::SkipEmptyParts);
        // A component may itself contain slashes, so a match such as "/a//b//" can have fewer than
        // three named parts; such a match is left as it is.
        if (parts.size() <= 2)
            continue;
        const QString shortened = QChar(0x2026) + u'/' + parts[parts.size() - 2] + u'/' + parts.last();
        result.replace(match->capturedStart(0), match->capturedLength(0), shortened);
    }
    return result;
}

// Each optional field is exposed through variantOf, as an invalid QVariant when the field is
// empty.
QVariant TovSession::terminalTypeValue() const { return variantOf(m_record.terminalType); }
QVariant TovSession::terminalSessionIDValue() const { return variantOf(m_record.terminalSessionID); }
QVariant TovSession::lastAttentionDateValue() const { return variantOf(m_record.lastAttentionDate); }
QVariant TovSession::lastMessageValue() const { return variantOf(m_record.lastMessage); }
QVariant TovSession::endedAtValue() const { return variantOf(m_record.endedAt); }
QVariant TovSession::projectNameValue() const { return variantOf(m_record.projectName); }
QVariant TovSession::cwdValue() const { return variantOf(m_record.cwd); }
QVariant TovSession::lastPromptValue() const { return variantOf(m_record.lastPrompt); }
QVariant TovSession::toolNameValue() const { return variantOf(m_record.toolName); }
QVariant TovSession::toolDetailValue() const { return variantOf(m_record.toolDetail); }
QVariant TovSession::pidValue() const { return variantOf(m_record.pid); }
QVariant TovSession::shellPidValue() const { return variantOf(m_record.shellPid); }
QVariant TovSession::pidStartTimeValue() const { return variantOf(m_record.pidStartTime); }
QVariant TovSession::transcriptPathValue() const { return variantOf(m_record.transcriptPath); }
QVariant TovSession::gitBranchValue() const { return variantOf(m_record.gitBranch); }
QVariant TovSession::contextPercentValue() const { return variantOf(m_record.contextPercent); }
QVariant TovSession::contextWindowSizeValue() const { return variantOf(m_record.contextWindowSize); }
QVariant TovSession::gitLinesAddedValue() const { return variantOf(m_record.gitLinesAdded); }
QVariant TovSession::gitLinesRemovedValue() const { return variantOf(m_record.gitLinesRemoved); }
QVariant TovSession::telegramTopicIDValue() const { return variantOf(m_record.telegramTopicID); }
QVariant TovSession::previewTextValue() const { return variantOf(previewText()); }

QVariantList TovSession::questionsValue() const
{
    // One map per question. "question" and "options" are always present, with options an empty
    // list when there are none. "header", "multiSelect" and an option's "description" appear only
    // when set. With no questions the result is an empty list.
    QVariantList list;
    if (!m_record.questions)
        return list;
    for (const HookEvent::Question& question : *m_record.questions) {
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
