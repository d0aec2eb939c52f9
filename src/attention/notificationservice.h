#pragma once

#include "core/hookevent.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>

class Defaults;
class NotificationCenter;
class TovSession;
struct NotificationRequest;

// Posts a desktop notification when a session needs the user, held back by the user's settings, while the
// popover (or the sessions window) is the active window and within 15 s of the session's previous one, and turns the user's answer
// to it into focus of that session, or allow or deny of the permission request it was raised for. Its body
// shows the request's text with hidden characters drawn as marks, cut to a few lines; Allow is offered only
// when that body shows the request well enough to approve it (TovSession::allowsOneClick), else Review,
// which opens the request whole on the chat page.
class NotificationService : public QObject
{
    Q_OBJECT

public:
    using SessionCallback = std::function<void(const QString& sessionID)>;
    // The request the notification showed; null when the session held none as it was raised.
    using RequestCallback = std::function<void(const QString& sessionID, const QUuid& requestID)>;
    using Clock = std::function<QDateTime()>;

    static QString sessionCategory() { return QStringLiteral("TOV_SESSION_ACTION"); }
    static QString permissionCategory() { return QStringLiteral("TOV_PERMISSION_ACTION"); }
    // A permission request its body cannot show well enough to approve: Review, Deny and Focus.
    static QString reviewPermissionCategory() { return QStringLiteral("TOV_PERMISSION_REVIEW_ACTION"); }
    static QString focusAction() { return QStringLiteral("FOCUS_SESSION"); }
    static QString allowAction() { return QStringLiteral("ALLOW_PERMISSION"); }
    static QString denyAction() { return QStringLiteral("DENY_PERMISSION"); }
    static QString reviewAction() { return QStringLiteral("REVIEW_PERMISSION"); }
    static QString sessionIDKey() { return QStringLiteral("session_id"); }
    static QString requestIDKey() { return QStringLiteral("request_id"); }
    static constexpr double cooldownInterval = 15.0;
    // The most characters of a project's name a title shows, and of a body: more than a command a session keeps.
    static constexpr qsizetype projectNameLimit = 60;
    static constexpr qsizetype bodyLimit = 8192;
    // A request in a body is wrapped by Tov, at white space, into lines of at most this many characters
    // (narrower than a notification server draws, so that it seldom wraps them again), and this many lines
    // at most: Allow stands there only when that holds the whole request.
    static constexpr int requestColumns = 40;
    static constexpr int requestLines = 8;

    // The centre is not owned; it must outlive the service.
    NotificationService(NotificationCenter& center, Defaults& defaults, Clock clock = &QDateTime::currentDateTimeUtc,
                        QObject* parent = nullptr);

    // Stores the callbacks, answers the centre's responses from now on, asks for authorisation (answered
    // later, on standard output only) and registers the three categories. `onReview` opens the session's
    // request whole.
    void setup(SessionCallback onClicked, RequestCallback onAllow, RequestCallback onDeny,
               SessionCallback onReview = {});

    // Posts at most one notification for the session that the event made need the user.
    void notify(const TovSession& session, const HookEvent& event);
    // Tells the user of something Tov did on its own (a file of its own set aside): a notification without
    // buttons, held back only while notifications are switched off.
    void tell(const QString& text);

    bool notificationsEnabled() const;
    void authorizationStatus(std::function<void(bool authorised)> handler);
    // Asks the desktop for permission to notify; the handler gets the answer later, errors counting as no.
    void requestAuthorization(std::function<void(bool granted)> handler);

    // True while the popover or the sessions window is the active window; set by the application entry.
    bool isPopoverVisible = false;

    // The request identifier "tov-<session id>-<seconds since 1970>", the seconds written in their
    // shortest exact decimal form, always with a fraction.
    static QString requestIdentifier(const QString& sessionID, const QDateTime& time);

    // The request notify would post for this session and event, settings and cooldown aside: titled by the
    // session's project and what it waits for ("webapp — Permission Required"), a question's body saying the
    // question. A permission request's tool and detail are those of the request the session holds, whose id
    // the user info carries.
    static NotificationRequest requestFor(const TovSession& session, const HookEvent& event, const QDateTime& time);

    // Answers one response of the centre: the action picks the callback, the user info the session and
    // the request. Allow answers only a request whose notification offered it.
    void didReceiveResponse(const QString& actionIdentifier, const QVariantMap& userInfo);

    // Takes back the session's notifications that ask for what is answered now: each raised for a request
    // the session no longer holds (answered, declined, let go), or raised with none held, once the session
    // no longer needs permission, and each raised for a question (or for input the agent waits for) once
    // the session no longer waits for an answer, answered in the terminal or in Tov's window.
    void withdrawAnswered(const TovSession& session);

private:
    // Asks the centre for authorisation; the answer goes to standard output only.
    void askForAuthorization();
    bool settingIsOff(const QString& key) const;

    NotificationCenter& m_center;
    Defaults& m_defaults;
    Clock m_clock;
    QHash<QString, QDateTime> m_lastNotificationTime;
    // The notifications still shown that ask for an answer: request identifier -> what they ask for.
    struct Offered {
        QString sessionID;
        QUuid requestID;  // a permission's, with Allow or Review and Deny; null: raised with no request held
        bool question;    // raised while the session waited for the answer to a question
        bool allows;      // offered Allow
    };
    QHash<QString, Offered> m_offered;
    SessionCallback m_onNotificationClicked;
    RequestCallback m_onAllowPermission;
    RequestCallback m_onDenyPermission;
    SessionCallback m_onReview;
    bool m_delegateConnected = false;
    int m_toldCount = 0;
};
