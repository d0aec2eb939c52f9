#pragma once

#include <QString>

// Makes the regular file at `path` its owner's alone (mode 0600): creates it, empty, when it is missing,
// and takes away the access of group and others from one that exists. For files that hold the user's
// prompts, typed text or settings; the file is created so from the start, never readable to others for
// a moment. A path that names something other than a regular file, or a link, is left alone. False when
// the file is not (or no longer) the owner's alone.
bool makeOwnerOnlyFile(const QString& path);

// The same for a file that exists, which is not created when missing (true then).
bool restrictExistingFileToOwner(const QString& path);
