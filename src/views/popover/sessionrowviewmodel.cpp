/*
 * Derives what a popover row shows and offers from a TovSession held by QPointer; once the session
 * is gone the getters fall back to empty or default values. Most session field signals are
 * coalesced through m_announce into one changed() per frame. A new held request or an answer that
 * was not sent cancels that pending update and emits changed() at once. The request text is read
 * and marked in readRequest, then layOutDetail fits the tool name and a wrapped detail into the
 * room QML passes to layOutToolLine, and whether Allow may stand follows from that layout. The
 * press flag holds back further presses until the state or held request changes.
 */
#include "views/popover/sessionrowviewmodel.h"

#include "core/requesttext.h"
#include "sessions/tovsession.h"
#include "views/chat/spokentext.h"
#include "views/common/permissionanswers.h"
#include "views/common/commandcut.h"
#include "views/popover/rowwidgets.h"

#include <QFontMetricsF>
#include <cmath>

namespace {

// questionOptions lists at most this many of the first question's options: five options give three
// labels, two give two.
constexpr int shownOptions = 3;

} // namespace

SessionRowViewModel::SessionRowViewModel(TovSession* session, Actions actions, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_actions(std::move(actions))
{
    // Each of these fields only changes what is drawn, so its change waits for the coalesced
    // announcement.
    const auto notify = [this] { m_announce.request(); };
    for (auto signal : {&TovSession::projectNameChanged, &TovSession::gitBranchChanged,
                        &TovSession::gitLinesAddedChanged, &TovSession::gitLinesRemovedChanged,
                        &TovSession::contextPercentChanged, &TovSession::questionsChanged,
                        &TovSession::previewTextChanged, &TovSession::statusTextChanged,
                        &TovSession::startedByChanged})
        connect(session, signal, this, notify);
    // A state change clears a standing press as well as announcing.
    connect(session, &TovSession::stateChanged, this, &SessionRowViewModel::stateChanged);
    for (auto signal : {&TovSession::toolNameChanged, &TovSession::toolTextChanged})
        connect(session, signal, this, [this] {
            readRequest();
            m_announce.request();
        });
    // An answer that did not go: the row offers its choices again at once, and says why.
    connect(session, &TovSession::answerNotSentTextChanged, this, [this] {
        // Only a non-empty reason clears the press so the choices come back; an emptied reason
        // leaves the press as it was. The pending announcement is cancelled because changed() goes
        // out now and covers it.
        if (m_session && !m_session->answerNotSentText().isEmpty())
            m_allowPressed = false;
        m_announce.cancel();
        emit changed();
    });
    // A new held request shows at once, not a frame later: Allow answers the request held when it is
    // pressed, and the row must not show the one before it meanwhile.
    connect(session, &TovSession::heldPermissionChanged, this, [this] {
        // readRequest must run before changed() so showsAllow and the detail already belong to the
        // new request when QML reads them.
        m_allowPressed = false;
        readRequest();
        updateSuggestions();
        m_announce.cancel();
        emit changed();
    });
    // Run once so the first reads see the suggestions and a laid-out request; until layOutToolLine
    // gives a room the line width is 0, so the name's width is 0.
    updateSuggestions();
    readRequest();
}

QObject* SessionRowViewModel::sessionObject() const
{
    return m_session;
}

void SessionRowViewModel::setAttention(bool attention)
{
    // An unchanged attention does no work and announces nothing.
    if (m_isAttention == attention)
        return;
    m_isAttention = attention;
    // Suggestions are only asked for attention rows, so flipping attention must ask again.
    updateSuggestions();
    // Announced with the session's own news: the list that tells it runs first in a frame.
    m_announce.request();
}

void SessionRowViewModel::refreshSuggestions()
{
    if (updateSuggestions())
        emit changed();
}

bool SessionRowViewModel::updateSuggestions()
{
    // An unset callback counts as no suggestions and is not called.
    const bool has = m_isAttention && m_actions.hasAlwaysAllowSuggestions && m_actions.hasAlwaysAllowSuggestions();
    if (has == m_hasSuggestions)
        return false;
    m_hasSuggestions = has;
    return true;
}

void SessionRowViewModel::stateChanged()
{
    // A press stands until the session's state answers it.
    m_allowPressed = false;
    updateSuggestions();
    m_announce.request();
}

QString SessionRowViewModel::title() const
{
    if (!m_session)
        return {};
    // Without a project name the ID's first eight characters are used: an ID "3f9a2c1e-77…" gives
    // "3f9a2c1e".
    return m_session->projectName().value_or(m_session->id().left(8));
}

QString SessionRowViewModel::startedByText() const
{
    return m_session ? m_session->startedByText() : QString();
}

QString SessionRowViewModel::statusMark() const
{
    return m_session ? QVariant::fromValue(m_session->state()).toString() : QString();
}

QString SessionRowViewModel::branch() const
{
    return m_session ? m_session->gitBranch().value_or(QString()) : QString();
}

bool SessionRowViewModel::showsLineCounts() const
{
    // Counts show only with a branch and both counts known, and when some line changed: +0 -0
    // hides them, +3 -0 shows them.
    if (!m_session || !m_session->gitBranch() || !m_session->gitLinesAdded() || !m_session->gitLinesRemoved())
        return false;
    return *m_session->gitLinesAdded() + *m_session->gitLinesRemoved() >= 1;
}

QString SessionRowViewModel::linesAddedText() const
{
    return m_session ? QStringLiteral("+%1").arg(m_session->gitLinesAdded().value_or(0)) : QString();
}

QString SessionRowViewModel::linesRemovedText() const
{
    return m_session ? QStringLiteral("-%1").arg(m_session->gitLinesRemoved().value_or(0)) : QString();
}

bool SessionRowViewModel::showsContext() const
{
    return m_session && m_session->contextPercent().has_value();
}

int SessionRowViewModel::contextUsed() const
{
    // The session's percent is taken as what is left, so 64 gives 36 used; an unknown percent
    // gives 0.
    return m_session ? int(100 - m_session->contextPercent().value_or(100)) : 0;
}

QString SessionRowViewModel::statusKind() const
{
    if (!m_session)
        return QStringLiteral("text");
    // A permission wait without a tool name falls through to "text", since the tool line would
    // have nothing to name.
    if (m_session->state() == SessionState::needsPermission && m_session->permissionToolName())
        return QStringLiteral("tool");
    if (m_session->state() == SessionState::hasQuestion)
        return QStringLiteral("question");
    return QStringLiteral("text");
}

QString SessionRowViewModel::toolName() const
{
    return m_session ? m_session->permissionToolName().value_or(QString()) : QString();
}

void SessionRowViewModel::readRequest()
{
    // The one-line form is what layOutDetail measures and wraps; the full marked text backs
    // toolDetail.
    m_marked = m_session ? markedRequestText(*m_session) : QString();
    m_markedLine = CommandCut::oneLine(m_marked);
    layOutDetail();
}

void SessionRowViewModel::layOutToolLine(qreal width, qreal spacing, const QFont& nameFont, const QFont& detailFont)
{
    // Equal room and fonts return early, so QML re-sending the same values neither re-measures nor
    // emits changed().
    if (width == m_lineWidth && spacing == m_spacing && nameFont == m_nameFont && detailFont == m_detailFont)
        return;
    m_lineWidth = width;
    m_spacing = spacing;
    m_nameFont = nameFont;
    m_detailFont = detailFont;
    layOutDetail();
    emit changed();
}

void SessionRowViewModel::layOutDetail()
{
    const QString name = toolName();
    // Rounded up to whole pixels so the name is not clipped by a fraction.
    const qreal nameNeeds = std::ceil(QFontMetricsF(m_nameFont).horizontalAdvance(name));
    // A detail longer than any line is not measured whole.
    constexpr qsizetype neverFits = 4096;
    // Past 4096 characters the detail is taken to need the whole line, which settles the name at
    // half the line without measuring text far longer than any row.
    const qreal detailNeeds = m_markedLine.size() > neverFits
        ? m_lineWidth
        : std::ceil(QFontMetricsF(m_detailFont).horizontalAdvance(m_markedLine));
    // With width 300 and spacing 8: name 60 and detail 400 give min(60, max(150, -108)) = 60; name
    // 200 and detail 50 give 200; name 200 and detail 200 give 150. Without a request the name may
    // take the whole line.
    m_toolNameWidth = m_marked.isEmpty()
        ? std::min(nameNeeds, m_lineWidth)
        : std::min(nameNeeds, std::max(m_lineWidth / 2, m_lineWidth - detailNeeds - m_spacing));
    // The room as the line gives it, less a pixel that rounding takes.
    const qreal room = std::max<qreal>(0, m_lineWidth - m_toolNameWidth - m_spacing) - 1;
    // No request gives an empty result; otherwise at most detailLines lines, cut by the detail
    // font's measure.
    const RequestText::Wrapped detail = m_marked.isEmpty()
        ? RequestText::Wrapped{}
        : RequestText::wrapped(m_markedLine, {room}, CommandCut::measureOf(m_detailFont), detailLines);
    m_detailLine = detail.text();
    // Whole only when there is a request and the wrap kept all of it.
    m_detailWhole = detail.whole && !m_marked.isEmpty();
    // Without the tool's name the tool line is not drawn, and nothing of the request stands beside Allow.
    m_allowBesideDetail = m_session && m_detailWhole && !name.isEmpty() && m_session->allowsOneClick(m_detailLine);
}

QString SessionRowViewModel::statusText() const
{
    if (!m_session)
        return {};
    // A question shows this fixed text over any preview or status.
    if (statusKind() == QLatin1String("question"))
        return QStringLiteral("Waiting for your answer");
    // A preview, when there is one, wins over the plain status text.
    if (const std::optional<QString> preview = m_session->previewText())
        return *preview;
    return m_session->statusText();
}

bool SessionRowViewModel::showsPermissionButtons() const
{
    return m_session && m_session->state() == SessionState::needsPermission;
}

bool SessionRowViewModel::showsAllow() const
{
    return showsPermissionButtons() && m_allowBesideDetail;
}

bool SessionRowViewModel::showsReview() const
{
    return showsPermissionButtons() && !m_allowBesideDetail;
}

bool SessionRowViewModel::showsDeny() const
{
    // Deny stays for every permission wait except while a press stands.
    return showsPermissionButtons() && !m_allowPressed;
}

bool SessionRowViewModel::showsAlwaysAllow() const
{
    // Always Allow needs Allow's place, suggestions from an attention row, and no standing press.
    return showsAllow() && m_hasSuggestions && !m_allowPressed;
}

QString SessionRowViewModel::answerNotSentText() const
{
    // Also once the session went on without it: an answer that came after one given in the terminal.
    return m_session ? m_session->answerNotSentText() : QString();
}

bool SessionRowViewModel::showsQuestionButtons() const
{
    return m_session && m_session->state() == SessionState::hasQuestion;
}

QStringList SessionRowViewModel::questionOptions() const
{
    QStringList labels;
    // showsQuestionButtons is checked first, so m_session is non-null when questions() is read.
    if (!showsQuestionButtons() || !m_session->questions() || m_session->questions()->isEmpty())
        return labels;
    // Only the first question's options become buttons.
    const std::optional<QList<HookEvent::QuestionOption>>& options = m_session->questions()->first().options;
    if (!options)
        return labels;
    for (qsizetype i = 0; i < options->size() && i < shownOptions; ++i)
        labels.append(options->at(i).label);
    return labels;
}

bool SessionRowViewModel::waitsForUser() const
{
    // An attention row whose session is working or ready is not filled.
    return m_isAttention && m_session
        && (m_session->state() == SessionState::needsPermission || m_session->state() == SessionState::hasQuestion);
}

QString SessionRowViewModel::accessibleName() const
{
    if (!m_session)
        return {};
    // With title "webapp" the prefix is "webapp, ", or the started-by form the session builds from
    // it.
    const QString prefix = m_session->spokenWithStartedBy(title()) + QStringLiteral(", ");
    // An answer that did not go is said after what the session waits for.
    const auto withNotSent = [this](const QString& name) {
        const QString notSent = answerNotSentText();
        return notSent.isEmpty() ? name : name + QStringLiteral(". ") + notSent;
    };
    QString state;
    switch (m_session->state()) {
    case SessionState::needsPermission:
        // What the tool line draws beside the answers, which Allow's one click is judged on.
        return withNotSent(prefix + needsPermissionSaying(*m_session, spokenRequest()));
    case SessionState::hasQuestion: {
        // Spoken form of the first question; with none the name ends at "has a question".
        const QString question = m_session->questions() && !m_session->questions()->isEmpty()
            ? spokenText(m_session->questions()->first().question) : QString();
        return withNotSent(prefix + QStringLiteral("has a question")
                           + (question.isEmpty() ? QString() : QStringLiteral(": ") + question));
    }
    case SessionState::launching: state = QStringLiteral("starting"); break;
    case SessionState::working: state = QStringLiteral("working"); break;
    case SessionState::ready: state = QStringLiteral("ready"); break;
    }
    // The other states give their word and then any spoken preview, e.g. "api, ready, Done:
    // hello.py".
    const QString preview = spokenText(m_session->previewText().value_or(QString()));
    return withNotSent(prefix + state + (preview.isEmpty() ? QString() : QStringLiteral(", ") + preview));
}

QString SessionRowViewModel::accessibleDescription() const
{
    QStringList parts;
    if (!branch().isEmpty())
        parts.append(QStringLiteral("branch ") + branch());
    // showsLineCounts already checked m_session and both counts.
    if (showsLineCounts()) {
        parts.append(QStringLiteral("%1 lines added").arg(m_session->gitLinesAdded().value_or(0)));
        parts.append(QStringLiteral("%1 lines removed").arg(m_session->gitLinesRemoved().value_or(0)));
    }
    if (showsContext())
        parts.append(contextPieToolTip(contextUsed()));
    return parts.join(QStringLiteral(", "));
}

QString SessionRowViewModel::allowDescription() const
{
    return m_session ? permissionAnswerDescription(PermissionAnswer::allow, title(), *m_session, spokenRequest()) : QString();
}

QString SessionRowViewModel::denyDescription() const
{
    return m_session ? permissionAnswerDescription(PermissionAnswer::deny, title(), *m_session, spokenRequest()) : QString();
}

QString SessionRowViewModel::alwaysAllowDescription() const
{
    return m_session ? permissionAnswerDescription(PermissionAnswer::alwaysAllow, title(), *m_session, spokenRequest())
                     : QString();
}

QString SessionRowViewModel::reviewDescription() const
{
    return m_session ? permissionAnswerDescription(PermissionAnswer::review, title(), *m_session, spokenRequest()) : QString();
}

QString SessionRowViewModel::questionAnswerDescription() const
{
    if (!showsQuestionButtons() || !m_session->questions() || m_session->questions()->isEmpty())
        return {};
    const QString question = spokenText(m_session->questions()->first().question);
    return QStringLiteral("Answers %1's question").arg(title()) + (question.isEmpty() ? QString() : QStringLiteral(": ") + question);
}

void SessionRowViewModel::allow()
{
    // Only beside what it approves: a press that comes another way (a screen reader's action on a button
    // no longer shown) answers nothing.
    if (m_allowPressed || !showsAllow())
        return;
    // The press is recorded and announced before the callback runs; only an attention row's press
    // reaches the callback.
    m_allowPressed = true;
    emit changed();
    if (m_isAttention && m_actions.allow)
        m_actions.allow();
}

void SessionRowViewModel::deny()
{
    if (m_isAttention && m_actions.deny)
        m_actions.deny();
}

QString SessionRowViewModel::spokenRequest() const
{
    // Empty unless Allow stands beside the whole detail, so a screen reader is told only a request
    // the row shows in full.
    return m_allowBesideDetail ? m_markedLine : QString();
}

QString SessionRowViewModel::alwaysAllowLabel() const
{
    // A held request with an empty label, or none, falls back to the ellipsis label.
    const std::optional<HeldPermission>& held = m_session ? m_session->heldPermission() : std::nullopt;
    return held && !held->alwaysAllowLabel.isEmpty() ? held->alwaysAllowLabel : QStringLiteral("Always Allow…");
}

void SessionRowViewModel::alwaysAllow(bool saidAll)
{
    if (!showsAllow())
        return;
    // A label ending in U+2026 does not say what it adds, so even a press with saidAll opens the
    // review; any press with saidAll false does too.
    if (!saidAll || alwaysAllowLabel().endsWith(QChar(0x2026))) {
        review();
        return;
    }
    m_allowPressed = true;
    emit changed();
    if (m_isAttention && m_actions.alwaysAllow)
        m_actions.alwaysAllow();
}

void SessionRowViewModel::review()
{
    // Unlike allow, these actions ignore attention and the press, and an unset callback makes the
    // call do nothing.
    if (m_actions.review)
        m_actions.review();
}

void SessionRowViewModel::answerQuestion(int optionIndex)
{
    if (m_actions.answerQuestion)
        m_actions.answerQuestion(optionIndex);
}

void SessionRowViewModel::focus()
{
    if (m_actions.focus)
        m_actions.focus();
}

void SessionRowViewModel::kill()
{
    if (m_actions.kill)
        m_actions.kill();
}

void SessionRowViewModel::tap()
{
    if (m_actions.tap)
        m_actions.tap();
}
