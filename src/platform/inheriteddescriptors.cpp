/*
 * Marks every descriptor above standard error close-on-exec, with one close_range call or, failing
 * that, one by one from /proc/self/fd.
 */
#include "platform/inheriteddescriptors.h"

#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

void closeInheritedDescriptorsOnExec()
{
    // ~0U as the upper bound covers every descriptor number.
    if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // A kernel before 5.11: each open descriptor on its own.
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips ".", "..", non-numeric names, the standard three and the listing's own descriptor.
        if (*end != '\0' || end == entry->d_name || fd <= STDERR_FILENO || fd == own)
            continue;
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0)
            ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(folder);
}
