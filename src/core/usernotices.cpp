/*
 * A process-wide notice list with per-sentence post counts behind one mutex; each change queues
 * changed() to the object's thread.
 */
#include "core/usernotices.h"

#include <QCoreApplication>
#include <QMetaObject>

UserNotices& UserNotices::shared()
{
    static UserNotices* notices = [] {
        auto* made = new UserNotices();
        // Made on whichever thread posts first: it lives on the main thread all the same.
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *notices;
}

void UserNotices::post(const QString& text)
{
    {
        QMutexLocker lock(&m_mutex);
        // Every post counts, even a repeat, so each needs its own withdraw before the sentence
        // leaves.
        if (m_posts[text]++ > 0)
            return;
        m_notices.append(text);
    }
    // Queued, so changed() runs on this object's thread whichever thread posted.
    QMetaObject::invokeMethod(this, &UserNotices::changed, Qt::QueuedConnection);
}

QStringList UserNotices::all() const
{
    QMutexLocker lock(&m_mutex);
    return m_notices;
}

void UserNotices::dismiss(const QString& text)
{
    {
        QMutexLocker lock(&m_mutex);
        // Dismissal drops every outstanding post at once; a later withdraw then finds nothing and
        // does nothing.
        m_posts.remove(text);
        if (!m_notices.removeOne(text))
            return;
    }
    QMetaObject::invokeMethod(this, &UserNotices::changed, Qt::QueuedConnection);
}

void UserNotices::withdraw(const QString& text)
{
    {
        QMutexLocker lock(&m_mutex);
        const auto posts = m_posts.find(text);
        if (posts == m_posts.end() || --*posts > 0)
            return;
        m_posts.erase(posts);
        m_notices.removeOne(text);
    }
    QMetaObject::invokeMethod(this, &UserNotices::changed, Qt::QueuedConnection);
}
