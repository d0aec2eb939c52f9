#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// What Tov did on its own that the user is to hear of, such as a file of its own it could not use and set
// aside. The services post here, from any thread and at any time, start-up included (before any window
// exists); the sessions window lists what is posted and a desktop notification says it once.
class UserNotices : public QObject
{
    Q_OBJECT

public:
    static UserNotices& shared();

    // Adds one sentence; a sentence already listed is not added again. Any thread. Writes nothing to the
    // debug log (which posts here itself): the caller logs.
    void post(const QString& text);
    // What is listed, oldest first.
    QStringList all() const;
    // The user has read it: it leaves the list.
    void dismiss(const QString& text);
    // The trouble it told of has ended: it leaves the list once each of its posts is withdrawn (two parts of
    // Tov that cannot write to one folder post the same sentence, and it stays while either still cannot).
    void withdraw(const QString& text);

Q_SIGNALS:
    // The list changed; emitted on the thread this object lives on (the main thread).
    void changed();

private:
    UserNotices() = default;

    mutable QMutex m_mutex;
    QStringList m_notices;
    // How many posts of each listed sentence have not been withdrawn.
    QHash<QString, int> m_posts;
};
