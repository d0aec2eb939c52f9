/*
 * Tracks one saved thing's spell of failures under a mutex and mirrors it into the shared
 * UserNotices list; it also sorts write errors and words the data folder notice.
 */
#include "core/savetrouble.h"

#include "core/debuglog.h"
#include "core/usernotices.h"

#include <cerrno>

bool SaveTrouble::failed(const QString& logLine, const QString& notice)
{
    QString earlier;
    {
        QMutexLocker lock(&m_mutex);
        // Same trouble again: it was already told, so nothing is logged or posted.
        if (m_failing && m_notice == notice)
            return false;
        if (m_failing)
            earlier = m_notice;
        m_failing = true;
        m_notice = notice;
    }
    if (!logLine.isEmpty())
        debugLog(logLine);
    // Outside the lock, the new notice is posted before the earlier one is withdrawn, so the list
    // is not left without one between the two calls.
    UserNotices::shared().post(notice);
    if (!earlier.isEmpty())
        UserNotices::shared().withdraw(earlier);
    return true;
}

bool SaveTrouble::saved(const QString& logLine)
{
    QString notice;
    {
        QMutexLocker lock(&m_mutex);
        // No spell under way: a success logs nothing.
        if (!m_failing)
            return false;
        m_failing = false;
        // Takes the notice out, leaving m_notice empty for the next spell.
        notice = std::exchange(m_notice, QString());
    }
    if (!logLine.isEmpty())
        debugLog(logLine);
    UserNotices::shared().withdraw(notice);
    return true;
}

bool SaveTrouble::isFailing() const
{
    QMutexLocker lock(&m_mutex);
    return m_failing;
}

bool refusesWrites(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    case EACCES:
    case EPERM:
    case EFBIG:
        return true;
    default:
        return false;
    }
}

QString dataFolderNotice(const QString& folder, const QString& problem)
{
    return QStringLiteral("Tov cannot write to its data folder %1 (%2): it keeps its sessions in memory and saves "
                          "them once it can write there again.")
        .arg(folder, problem);
}
