#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

class TovSession;

// The small card under the notch for a session that needs the user: who it is, why, and while it needs
// permission an Allow button. It follows the session: a change of its state, project or tool redraws it.
// Both actions leave through the functions the notch controller gives it.
class NotchPeekCardViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notch controller")
    // "exclamationmark.triangle.fill" while the session needs permission, else "questionmark.circle.fill".
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString reasonText READ reasonText NOTIFY changed)
    Q_PROPERTY(bool showsAllow READ showsAllow NOTIFY changed)

public:
    NotchPeekCardViewModel(TovSession* session, std::function<void()> onTap, std::function<void()> onAllow,
                  QObject* parent = nullptr);

    TovSession* session() const { return m_session; }
    QString symbol() const;
    // The project's name, else the first 8 characters of the session's id.
    QString title() const;
    // "Has a question", "Needs permission: <tool>", "Needs permission" or "Needs attention".
    QString reasonText() const;
    bool showsAllow() const;

    // A tap anywhere on the card outside its button.
    Q_INVOKABLE void tap();
    Q_INVOKABLE void allow();

Q_SIGNALS:
    void changed();

private:
    QPointer<TovSession> m_session;
    const std::function<void()> m_onTap;
    const std::function<void()> m_onAllow;
};
