/*
 * Builds and posts desktop notifications for sessions that need the user, and maps the user's
 * answers back to callbacks. notify() filters in turn by the master switch, the popover's
 * visibility, the per-kind switch from settingKeyFor and a per-session cooldown. It then builds
 * the request with requestFor and records in m_offered each notification that asks for an answer.
 * didReceiveResponse() reads that record so it honours Allow only where it was offered, and
 * withdrawAnswered() drops entries whose request or question is no longer pending. setup()
 * connects the centre's signals and registers the categories the requests name, so responses are
 * handled only after it runs.
 */
#include "attention/notificationservice.h"

#include "core/requesttext.h"
#include "platform/defaults.h"
#include "platform/notifications.h"
#include "platform/settings.h"
#include "sessions/tovsession.h"
#include "sessions/transcriptparser.h"

#include <QLocale>
#include <algorithm>
#include <cstdio>

namespace {

// Flushes at once so the line appears even when standard output is buffered into a pipe or file.
void printLine(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// The switch that governs a notification: that of its kind, whatever event raised it. A kind of agent
// notification decides; without one, what the session now waits for does (a permission request, a question),
// and a finished turn is a finished task. Waiting for input and authentication have no switch of their own;
// a kind Tov does not know, by which the agent waits for the user, is a question.
std::optional<QString> settingKeyFor(const TovSession& session, const HookEvent& event)
{
    if (event.otherNotificationType)
        return Settings::notifyQuestionKey;
    if (const std::optional<NotificationType> type = event.notificationType) {
        switch (*type) {
        case NotificationType::permissionPrompt:
            return Settings::notifyPermissionKey;
        case NotificationType::taskComplete:
            return Settings::notifyTaskCompleteKey;
        case NotificationType::elicitationDialog:
            return Settings::notifyQuestionKey;
        case NotificationType::idlePrompt:
        case NotificationType::authSuccess:
            break;
        }
        // idlePrompt and authSuccess end here: no switch holds them back, so notify posts them
        // whenever notifications are on.
        return std::nullopt;
    }
    // Without a notification kind the session's current state decides, permission checked before a
    // question.
    if (session.state() == SessionState::needsPermission)
        return Settings::notifyPermissionKey;
    if (session.state() == SessionState::hasQuestion)
        return Settings::notifyQuestionKey;
    const HookEventType type = event.effectiveType();
    if (type == HookEventType::stop || type == HookEventType::taskCompleted)
        return Settings::notifyTaskCompleteKey;
    return std::nullopt;
}

QString nonEmpty(const std::optional<QString>& text, const QString& fallback)
{
    // Only a missing text takes the fallback; a present but empty string is kept as it is.
    return text ? *text : fallback;
}

// A text from a session, cut to what a notification shows.
QString shown(const QString& text, qsizetype limit)
{
    // Text longer than limit UTF-16 units becomes leftGraphemes(text, limit - 1) plus an ellipsis:
    // a 70-unit name with limit 60 keeps 59 and gains the ellipsis.
    return text.size() > limit ? leftGraphemes(text, limit - 1) + QChar(0x2026) : text;
}

// The question the session waits on: its first structured question, else the last line that asks one at the
// end of the agent's message; empty when neither says.
QString questionOf(const TovSession& session)
{
    // A structured question list that is present but empty falls through to the message scan.
    if (const std::optional<QList<HookEvent::Question>>& questions = session.questions(); questions && !questions->isEmpty())
        return questions->first().question.simplified();
    const QStringList lines = session.lastMessage().value_or(QString()).split(QLatin1Char('\n'));
    // Scans at most the last three lines, newest first: in a ten-line message, indices 9, 8 and 7;
    // the first trimmed line ending in '?' wins.
    for (qsizetype i = lines.size() - 1; i >= 0 && i >= lines.size() - 3; --i) {
        const QString line = lines[i].trimmed();
        if (line.endsWith(QLatin1Char('?')))
            return line;
    }
    return {};
}

} // namespace

NotificationService::NotificationService(NotificationCenter& center, Defaults& defaults, Clock clock, QObject* parent)
    : QObject(parent)
    , m_center(center)
    , m_defaults(defaults)
    , m_clock(std::move(clock))
{
}

void NotificationService::setup(SessionCallback onClicked, RequestCallback onAllow, RequestCallback onDeny,
                                SessionCallback onReview)
{
    // A second setup call replaces the callbacks, while the connections below are made only once.
    m_onNotificationClicked = std::move(onClicked);
    m_onAllowPermission = std::move(onAllow);
    m_onDenyPermission = std::move(onDeny);
    m_onReview = std::move(onReview);

    // The flag keeps repeated setup calls from connecting the same slots again, which would answer
    // each response more than once.
    if (!m_delegateConnected) {
        connect(&m_center, &NotificationCenter::responseReceived, this, &NotificationService::didReceiveResponse);
        // A server that comes after start-up is asked as the first one was.
        connect(&m_center, &NotificationCenter::serverAppeared, this, &NotificationService::askForAuthorization);
        m_delegateConnected = true;
    }

    // Asks on every setup call, not only the first.
    askForAuthorization();

    const NotificationAction focus{focusAction(), QStringLiteral("Focus Session"),
                                   NotificationAction::Option::foreground};
    const NotificationAction allow{allowAction(), QStringLiteral("Allow"), NotificationAction::Option::none};
    const NotificationAction deny{denyAction(), QStringLiteral("Deny"), NotificationAction::Option::destructive};
    const NotificationAction review{reviewAction(), QStringLiteral("Review"), NotificationAction::Option::foreground};
    // Ties action sets to the category identifiers requestFor sets: a plain session gets Focus, a
    // permission shown whole gets Allow, Deny and Focus, and one shown in part gets Review, Deny
    // and Focus.
    m_center.setNotificationCategories({
        NotificationCategory{sessionCategory(), {focus}},
        NotificationCategory{permissionCategory(), {allow, deny, focus}},
        NotificationCategory{reviewPermissionCategory(), {review, deny, focus}},
    });
}

void NotificationService::askForAuthorization()
{
    // The outcome only reaches standard output; nothing here stores whether notifications were
    // granted.
    m_center.requestAuthorization([](bool granted, std::optional<QString> error) {
        if (error)
            printLine(QStringLiteral("[Tov] Notification auth error: ") + *error);
        if (!granted)
            printLine(QStringLiteral("[Tov] Notification permission not granted"));
    });
}

bool NotificationService::settingIsOff(const QString& key) const
{
    return !Settings::isSwitchOn(m_defaults, key);
}

bool NotificationService::notificationsEnabled() const
{
    return Settings::isSwitchOn(m_defaults, Settings::notificationsEnabledKey);
}

void NotificationService::authorizationStatus(std::function<void(bool authorised)> handler)
{
    m_center.authorizationStatus([handler](NotificationCenter::AuthorizationStatus status) {
        // Any status other than authorized reaches the handler as false.
        handler(status == NotificationCenter::AuthorizationStatus::authorized);
    });
}

void NotificationService::requestAuthorization(std::function<void(bool granted)> handler)
{
    // The error text is dropped; the handler gets only the granted flag.
    m_center.requestAuthorization([handler](bool granted, std::optional<QString>) { handler(granted); });
}

QString NotificationService::requestIdentifier(const QString& sessionID, const QDateTime& time)
{
    // Epoch seconds in shortest decimal form: 1700000000123 ms gives "1700000000.123", while
    // 1700000000000 ms gives "1700000000", which the next line turns into "1700000000.0".
    QString seconds = QString::number(double(time.toMSecsSinceEpoch()) / 1000.0, 'f', QLocale::FloatingPointShortest);
    if (!seconds.contains(QLatin1Char('.')))
        seconds += QStringLiteral(".0");
    return QStringLiteral("tov-") + sessionID + QLatin1Char('-') + seconds;
}

NotificationRequest NotificationService::requestFor(const TovSession& session, const HookEvent& event,
                                                    const QDateTime& time)
{
    const std::optional<HeldPermission>& held = session.heldPermission();
    // The held permission's tool comes first, then the session's, then the event's; all three may
    // be missing, leaving tool empty.
    const std::optional<QString> tool =
        held ? held->toolName : session.toolName() ? session.toolName() : event.toolName;
    // The whole request, marked, wrapped into a few lines: what Allow would approve, where that is all of it.
    const RequestText::Wrapped wrappedRequest =
        RequestText::wrapped(RequestText::oneLine(RequestText::visible(session.permissionRequest().value_or(QString()))),
                             {qreal(requestColumns)}, [](QStringView text) { return qreal(text.size()); }, requestLines);
    const QString detail = wrappedRequest.text();
    // With a tool and a detail the body is "Bash:\n<detail>"; a tool alone gives "Approve Bash?";
    // with no tool, the text passed in.
    const auto approval = [&tool, &detail](const QString& unknown) {
        if (tool && !detail.isEmpty())
            return *tool + QStringLiteral(":\n") + detail;
        return tool ? QStringLiteral("Approve ") + *tool + QLatin1Char('?') : unknown;
    };
    const bool needsPermission = session.state() == SessionState::needsPermission;

    QString title;
    QString body;
    // An explicit notification kind outranks the session's state in choosing title and body; the
    // state decides only when the event carries no kind.
    if (event.notificationType) {
        switch (*event.notificationType) {
        case NotificationType::permissionPrompt:
            title = QStringLiteral("Permission Required");
            body = approval(nonEmpty(event.message, QStringLiteral("Claude Code needs your approval")));
            break;
        case NotificationType::idlePrompt:
            title = QStringLiteral("Waiting for Input");
            body = nonEmpty(event.message, QStringLiteral("Claude Code is waiting for your input"));
            break;
        case NotificationType::taskComplete:
            title = QStringLiteral("Task Complete");
            body = nonEmpty(event.message, QStringLiteral("Claude Code finished the task"));
            break;
        case NotificationType::elicitationDialog:
            title = QStringLiteral("Question");
            body = nonEmpty(event.message, QStringLiteral("Claude Code is asking you a question"));
            break;
        case NotificationType::authSuccess:
            title = QStringLiteral("Authenticated");
            body = nonEmpty(event.message, QStringLiteral("Authentication completed"));
            break;
        }
    } else if (event.otherNotificationType) {
        // A kind the agent added since: it waits for the user, and its own words say for what.
        title = QStringLiteral("Waiting for Input");
        body = nonEmpty(event.message, QStringLiteral("Claude Code is waiting for your input"));
    } else if (needsPermission) {
        title = QStringLiteral("Permission Required");
        // The event's message is not used in this branch; the fallback text is fixed.
        body = approval(QStringLiteral("Claude Code needs your approval"));
    } else if (session.state() == SessionState::hasQuestion) {
        // A question the agent asks with its tool, or at the end of its turn: the question itself.
        const QString question = questionOf(session);
        title = QStringLiteral("Question");
        body = question.isEmpty() ? QStringLiteral("Claude Code is asking you a question") : question;
    } else if (event.effectiveType() == HookEventType::stop) {
        title = QStringLiteral("Your Turn");
        body = nonEmpty(event.message, QStringLiteral("Claude Code is waiting for your input"));
    } else {
        title = QStringLiteral("Claude Code");
        body = nonEmpty(event.message, QStringLiteral("Needs attention"));
    }

    // Every notification names the session it is about, so that two from different projects tell apart.
    const QString project = session.projectName().value_or(session.id().left(8));
    NotificationRequest request;
    request.identifier = requestIdentifier(session.id(), time);
    // Only the project part is cut, to projectNameLimit; the title word after the dash is never
    // cut.
    request.title = shown(project, projectNameLimit) + QStringLiteral(" — ") + title;
    request.body = shown(body, bodyLimit);
    // A session another session's agent started reads like that one: it says so on a line of its own.
    if (const std::optional<StartingSession>& startedBy = session.startedBy())
        request.body += QStringLiteral("\nStarted by ") + shown(startedBy->title, projectNameLimit);
    // Allow only beside the whole request.
    const bool asksPermission = event.notificationType == NotificationType::permissionPrompt || needsPermission;
    // No permission asked gives the session category; a request shown whole that allowsOneClick
    // accepts gives Allow; any other permission gives Review.
    request.categoryIdentifier = !asksPermission                ? sessionCategory()
                                 : wrappedRequest.whole && session.allowsOneClick(detail) ? permissionCategory()
                                                                  : reviewPermissionCategory();
    request.userInfo = {{sessionIDKey(), session.id()}};
    // Only permission notifications with a held request carry its id; without it, the response
    // later reads a null QUuid.
    if (held && asksPermission)
        request.userInfo.insert(requestIDKey(), held->id.toString(QUuid::WithoutBraces));
    // The desktop's default message sound.
    request.soundName = QStringLiteral("message-new-instant");
    return request;
}

void NotificationService::notify(const TovSession& session, const HookEvent& event)
{
    // Nothing is posted, and no cooldown starts, while notifications are off or the popover is the
    // active window.
    if (!notificationsEnabled() || isPopoverVisible)
        return;
    if (const std::optional<QString> key = settingKeyFor(session, event); key && settingIsOff(*key))
        return;

    // A stored time later than now (the clock was set back) holds notifications back until 15 s after it.
    const QDateTime now = m_clock();
    const auto last = m_lastNotificationTime.constFind(session.id());
    // With the 15 s cooldown, a notification at 10:00:00 blocks the session's next one until
    // 10:00:15; the time is stored only when one is posted, so blocked events never extend the
    // wait.
    if (last != m_lastNotificationTime.cend() && now < last->addMSecs(qint64(cooldownInterval * 1000)))
        return;

    const NotificationRequest request = requestFor(session, event, m_clock());
    m_lastNotificationTime.insert(session.id(), now);
    // Permission notifications record their request id (null when none was held) and whether Allow
    // was offered; question notifications are recorded with no id; any other kind goes unrecorded,
    // so withdrawAnswered never removes it.
    const bool allows = request.categoryIdentifier == permissionCategory();
    if (allows || request.categoryIdentifier == reviewPermissionCategory())
        m_offered.insert(request.identifier,
                         Offered{session.id(), QUuid(request.userInfo.value(requestIDKey()).toString()), false, allows});
    else if (session.state() == SessionState::hasQuestion)
        m_offered.insert(request.identifier, Offered{session.id(), {}, true, false});
    // Guarded so a delivery error reported after the service is destroyed does not touch it.
    const QPointer<NotificationService> self(this);
    m_center.add(request, [self, identifier = request.identifier](std::optional<QString> error) {
        if (!error)
            return;
        printLine(QStringLiteral("[Tov] Failed to deliver notification: ") + *error);
        // A notification that failed to arrive is forgotten, so an Allow for it is no longer
        // honoured.
        if (self)
            self->m_offered.remove(identifier);
    });
}

void NotificationService::withdrawAnswered(const TovSession& session)
{
    const std::optional<HeldPermission>& held = session.heldPermission();
    const bool waits = session.state() == SessionState::needsPermission;
    QStringList answered;
    for (auto it = m_offered.begin(); it != m_offered.end();) {
        const Offered& offered = *it;
        // A question entry stays while the session still has a question; an entry without a
        // request id stays while the session needs permission but holds no request; one with an id
        // stays only while that same request is held.
        const bool stillAsked = offered.question ? session.state() == SessionState::hasQuestion
            : offered.requestID.isNull()         ? waits && !held
                                                 : held && held->id == offered.requestID;
        // Entries of other sessions are always kept.
        if (offered.sessionID != session.id() || stillAsked) {
            ++it;
            continue;
        }
        answered << it.key();
        // erase returns the next iterator, so the loop stays valid while removing.
        it = m_offered.erase(it);
    }
    if (!answered.isEmpty())
        m_center.removeDeliveredNotifications(answered);
}

void NotificationService::tell(const QString& text)
{
    if (!notificationsEnabled())
        return;
    NotificationRequest request;
    // The counter gives each notice its own identifier: the first is "tov-notice-1", the second
    // "tov-notice-2".
    request.identifier = QStringLiteral("tov-notice-") + QString::number(++m_toldCount);
    request.title = QStringLiteral("Tovarine");
    request.body = text;
    // Unlike notify, no popover check or cooldown applies and nothing is recorded in m_offered.
    m_center.add(request, [](std::optional<QString> error) {
        if (error)
            printLine(QStringLiteral("[Tov] Failed to deliver notification: ") + *error);
    });
}

void NotificationService::didReceiveResponse(const QString& actionIdentifier, const QVariantMap& userInfo)
{
    const auto text = [&userInfo](const QString& key) {
        const QVariant value = userInfo.value(key);
        // Non-string values read as empty, so a missing session id reaches the callbacks as an
        // empty string and a missing request id as a null QUuid.
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    const QString sessionID = text(sessionIDKey());
    const QUuid requestID(text(requestIDKey()));
    if (actionIdentifier == allowAction()) {
        // Only as the notification offered it: beside a body that showed the request.
        const bool offered = std::any_of(m_offered.cbegin(), m_offered.cend(), [&](const Offered& offered) {
            return offered.allows && offered.sessionID == sessionID && offered.requestID == requestID;
        });
        if (offered && m_onAllowPermission)
            m_onAllowPermission(sessionID, requestID);
    } else if (actionIdentifier == denyAction()) {
        // Deny has no such check: it reaches the callback for any session and request id, a null
        // one included.
        if (m_onDenyPermission)
            m_onDenyPermission(sessionID, requestID);
    } else if (actionIdentifier == reviewAction()) {
        if (m_onReview)
            m_onReview(sessionID);
    } else if (m_onNotificationClicked) {
        m_onNotificationClicked(sessionID);
    }
}
