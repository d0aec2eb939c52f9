#pragma once

#include <sys/resource.h>

// Raises this process's soft limit on open files to its hard limit (on Linux at most /proc/sys/fs/nr_open,
// which an unlimited hard limit stands for). Every held permission request keeps a connection, and so a
// descriptor, open; the usual soft limit of 1024 would be reached long before the hard one. Returns the
// soft limit in force afterwards.
rlim_t raiseOpenFileLimit();
