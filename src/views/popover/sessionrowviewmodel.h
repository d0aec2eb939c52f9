#pragma once

#include "views/common/coalescedupdate.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class TovSession;

// One row of the popover's main list: what the row shows of its session and which of its buttons are
// offered, announced once a frame while the session's fields change, and its actions, each of which leaves
// through a callback the list gives it. It keeps the row's one piece of state besides hover: whether
// Allow or Always Allow was just pressed, until the session's state changes.
class SessionRowViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the session list")
    Q_PROPERTY(QObject* session READ sessionObject CONSTANT)
    Q_PROPERTY(bool isAttention READ isAttention NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // "Started by pc" under the title of a session another session's agent started; empty otherwise.
    Q_PROPERTY(QString startedByText READ startedByText NOTIFY changed)
    // "launching", "working", "needsPermission", "hasQuestion" or "ready".
    Q_PROPERTY(QString statusMark READ statusMark NOTIFY changed)
    Q_PROPERTY(QString branch READ branch NOTIFY changed)
    Q_PROPERTY(bool showsLineCounts READ showsLineCounts NOTIFY changed)
    Q_PROPERTY(QString linesAddedText READ linesAddedText NOTIFY changed)
    Q_PROPERTY(QString linesRemovedText READ linesRemovedText NOTIFY changed)
    Q_PROPERTY(bool showsContext READ showsContext NOTIFY changed)
    Q_PROPERTY(int contextUsed READ contextUsed NOTIFY changed)
    // "tool" (the tool and its detail), "question", or "text" (a preview or the status text).
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    // The tool and detail of what the session asks permission for: its held request's (the one its answers
    // answer), else its latest event's.
    Q_PROPERTY(QString toolName READ toolName NOTIFY changed)
    Q_PROPERTY(QString toolDetail READ toolDetail NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool showsPermissionButtons READ showsPermissionButtons NOTIFY changed)
    Q_PROPERTY(bool showsDeny READ showsDeny NOTIFY changed)
    Q_PROPERTY(bool showsAlwaysAllow READ showsAlwaysAllow NOTIFY changed)
    Q_PROPERTY(bool allowPressed READ allowPressed NOTIFY changed)
    // Why the last answer did not reach the agent ("Allow not sent: ..."), under the row's choices.
    Q_PROPERTY(QString answerNotSentText READ answerNotSentText NOTIFY changed)
    Q_PROPERTY(bool showsQuestionButtons READ showsQuestionButtons NOTIFY changed)
    Q_PROPERTY(QStringList questionOptions READ questionOptions NOTIFY changed)
    // The orange fill of a row that waits for the user (not of one held in attention only by time).
    Q_PROPERTY(bool waitsForUser READ waitsForUser NOTIFY changed)
    // What a screen reader says of the row, its state mark in words and its text without markdown:
    // "webapp, needs permission: Bash npm test", "api, ready, Done: hello.py", "tov, working",
    // "tov, started by tov, working".
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
    // The rest of what the row draws, in words: "branch main, 12 lines added, 3 lines removed, 36% context used".
    Q_PROPERTY(QString accessibleDescription READ accessibleDescription NOTIFY changed)
    // What the answers' buttons answer, for a screen reader: "Allow Bash npm test for webapp".
    Q_PROPERTY(QString allowDescription READ allowDescription NOTIFY changed)
    Q_PROPERTY(QString denyDescription READ denyDescription NOTIFY changed)
    Q_PROPERTY(QString alwaysAllowDescription READ alwaysAllowDescription NOTIFY changed)
    // What a question's answer buttons answer, for a screen reader: "Answers webapp's question: Which colour?".
    Q_PROPERTY(QString questionAnswerDescription READ questionAnswerDescription NOTIFY changed)

public:
    struct Actions {
        std::function<void()> allow;
        std::function<void()> deny;
        std::function<void()> alwaysAllow;
        std::function<void(int optionIndex)> answerQuestion;
        std::function<void()> focus;
        std::function<void()> kill;
        std::function<void()> tap;
        // Asked again whenever the session's held requests change.
        std::function<bool()> hasAlwaysAllowSuggestions;
    };

    SessionRowViewModel(TovSession* session, Actions actions, QObject* parent = nullptr);

    TovSession* session() const { return m_session; }
    QObject* sessionObject() const;

    // A row of the "Needs Attention" section offers the permission answers; any other row's answers do
    // nothing and offer no Always Allow.
    bool isAttention() const { return m_isAttention; }
    void setAttention(bool attention);
    // The session's held requests changed: asks for the suggestions again.
    void refreshSuggestions();

    QString title() const;
    QString startedByText() const;
    QString statusMark() const;
    QString branch() const;
    bool showsLineCounts() const;
    QString linesAddedText() const;
    QString linesRemovedText() const;
    bool showsContext() const;
    int contextUsed() const;
    QString statusKind() const;
    QString toolName() const;
    QString toolDetail() const;
    QString statusText() const;
    bool showsPermissionButtons() const;
    bool showsDeny() const;
    bool showsAlwaysAllow() const;
    bool allowPressed() const { return m_allowPressed; }
    QString answerNotSentText() const;
    bool showsQuestionButtons() const;
    QStringList questionOptions() const;
    bool waitsForUser() const;
    QString accessibleName() const;
    QString accessibleDescription() const;
    QString allowDescription() const;
    QString denyDescription() const;
    QString alwaysAllowDescription() const;
    QString questionAnswerDescription() const;

    Q_INVOKABLE void allow();
    Q_INVOKABLE void deny();
    Q_INVOKABLE void alwaysAllow();
    Q_INVOKABLE void answerQuestion(int optionIndex);
    Q_INVOKABLE void focus();
    Q_INVOKABLE void kill();
    Q_INVOKABLE void tap();

    // The detail as one line of this width in this font: a command keeps its operators and its end in
    // sight (CommandCut::keepingOperators).
    Q_INVOKABLE static QString detailLine(const QString& detail, qreal width, const QFont& font);

Q_SIGNALS:
    void changed();

private:
    // The session's state or its held request changed: a press no longer stands.
    void stateChanged();
    // Asks for the suggestions again; whether the answer differs from the last.
    bool updateSuggestions();

    QPointer<TovSession> m_session;
    const Actions m_actions;
    bool m_isAttention = false;
    bool m_allowPressed = false;
    bool m_hasSuggestions = false;
    // The session's changes, announced together.
    CoalescedUpdate m_announce{[this] { emit changed(); }, CoalescedUpdate::Stage::row};
};
