#pragma once

#include <QString>

// Makes the regular file at `path` its owner's alone (mode 0600): creates it, empty, when it is missing,
// and takes away the access of group and others from one that exists. For files that hold the user's
// prompts, typed text or settings; the file is created so from the start, never readable to others for
// a moment. Only a file that is Tov's own has its mode changed: a regular file of the user's with one
// name. A path that names something else (a link, a named pipe, a file with another name elsewhere,
// whose mode is that other file's too) is left alone. False when the file is not (or no longer) the
// owner's alone.
bool makeOwnerOnlyFile(const QString& path);

// The same for a file that exists, which is not created when missing (true then).
bool restrictExistingFileToOwner(const QString& path);

// Makes the folder at `path` its owner's alone (mode 0700): creates it so, with the folders above it that
// are missing, and takes away the access of group and others from one that exists. Links are followed.
// False when no folder is there afterwards.
bool makeOwnerOnlyFolder(const QString& path);
