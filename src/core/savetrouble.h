#pragma once

#include <QMutex>
#include <QString>

// One thing Tov keeps on disk (its settings, its database, its debug log) while saving it fails, as a full
// disk or a read-only folder makes it fail: the first failure of a spell is logged and told to the user once
// (UserNotices, which a desktop notification repeats); a later failure that tells another trouble (the disk
// had room again, but the folder turned read-only) takes that notice back and tells the new one; the first
// save that succeeds after it logs so and takes the notice back, its cause gone. What could not be saved is
// the owner's to keep and save again. Any thread.
class SaveTrouble
{
public:
    // A save failed. The first failure of a spell, and one whose notice differs from the one told, writes
    // `logLine` to the debug log (none when empty: the log's own trouble) and posts `notice`; true then.
    bool failed(const QString& logLine, const QString& notice);
    // A save succeeded, and nothing is left to save again. The first after a spell of failures writes
    // `logLine` (none when empty) and takes its notice back; true then.
    bool saved(const QString& logLine);
    bool isFailing() const;

private:
    mutable QMutex m_mutex;
    bool m_failing = false;
    QString m_notice;
};

// Whether a failed write's errno says that the disk or folder refuses writes (full, read-only, over a quota,
// failing, not Tov's to write): what the user is told of.
bool refusesWrites(int error);

// What the user is told when Tov cannot write to its data folder (its database and its debug log live there):
// one sentence for both, so that a folder that is full is told once.
QString dataFolderNotice(const QString& folder, const QString& problem);
