/*
 * Raises the soft limit on open files toward the hard limit, or toward nr_open when the hard limit
 * is unlimited. Returns the soft limit then in force, or 0 when it cannot be read.
 */
#include "platform/openfilelimit.h"

#include <QFile>

rlim_t raiseOpenFileLimit()
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    // Example: soft 1024 with an unlimited hard limit and an nr_open of 1048576 gives a target of
    // 1048576.
    rlim_t wanted = limit.rlim_max;
    if (wanted == RLIM_INFINITY) {
        // The kernel refuses more than nr_open descriptors whatever the hard limit says.
        QFile nrOpen(QStringLiteral("/proc/sys/fs/nr_open"));
        bool read = false;
        const rlim_t most = nrOpen.open(QIODevice::ReadOnly) ? nrOpen.readAll().trimmed().toULongLong(&read) : 0;
        if (!read)
            return limit.rlim_cur;
        wanted = most;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted)
        return limit.rlim_cur;
    limit.rlim_cur = wanted;
    // When setrlimit fails, getrlimit refreshes limit so the returned soft limit is the one really
    // in force.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 && ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    return limit.rlim_cur;
}
