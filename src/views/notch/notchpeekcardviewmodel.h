#pragma once

#include "attention/notchcontroller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

class TovSession;

// The small card under the notch for a session that needs the user: who it is, why, and while it needs
// permission an Allow button. It follows the session: a change of its state, project, tool or held request
// redraws it.
// Its actions leave through the functions the notch controller gives it.
class NotchPeekCardViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notch controller")
    // "exclamationmark.triangle.fill" while the session needs permission, else "questionmark.circle.fill".
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString reasonText READ reasonText NOTIFY changed)
    Q_PROPERTY(QString toolText READ toolText NOTIFY changed)
    Q_PROPERTY(QString detailText READ detailText NOTIFY changed)
    Q_PROPERTY(bool showsAllow READ showsAllow NOTIFY changed)
    // What a screen reader says of the card: "webapp, needs permission: Bash npm test".
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)

public:
    NotchPeekCardViewModel(TovSession* session, NotchPeekCardActions actions, QObject* parent = nullptr);

    TovSession* session() const { return m_session; }
    QString symbol() const;
    // The project's name, else the first 8 characters of the session's id.
    QString title() const;
    // "Has a question", "Needs permission: <tool>" (of the request Allow answers), "Needs permission" or
    // "Needs attention".
    QString reasonText() const;
    // While it needs permission, the tool and the detail of what Allow approves (a command, a path, on one
    // line); else empty.
    QString toolText() const;
    QString detailText() const;
    QString accessibleName() const;
    bool showsAllow() const;

    // A tap anywhere on the card outside its button.
    Q_INVOKABLE void tap();
    Q_INVOKABLE void allow();
    // A click on the request's detail: the request, shown whole.
    Q_INVOKABLE void showRequest();

Q_SIGNALS:
    void changed();

private:
    QPointer<TovSession> m_session;
    const NotchPeekCardActions m_actions;
};
