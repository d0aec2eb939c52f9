#pragma once

#include "sessions/gitbranchcheck.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The resume screen's branch panel: how the past session's branch compares with its folder's branch now,
// and the switch back to it. Messages are styled text with every branch name escaped and in bold, so a
// branch name always shows as the text it is.
struct BranchPanel {
    Q_GADGET
    QML_VALUE_TYPE(branchPanel)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(bool canSwitch MEMBER canSwitch)
    Q_PROPERTY(QString switchLabel MEMBER switchLabel)
    Q_PROPERTY(bool isSwitching MEMBER isSwitching)
    Q_PROPERTY(QString error MEMBER error)
    Q_PROPERTY(QString errorDetails MEMBER errorDetails)

public:
    // "checking", "sameBranch", "differentBranch", "branchDeleted", or empty: the panel shows nothing.
    QString kind;
    QString message;
    bool canSwitch = false;     // differentBranch: the switch button; otherwise the note to commit or stash
    QString switchLabel;        // "Switch to " and the session's branch, plain
    bool isSwitching = false;   // the button is disabled and shows progress
    QString error;              // the first line of the last switch's failure, plain; empty: none
    QString errorDetails;       // all of it, without blank lines, when it has more than that line

    // A session without a working directory has no check and shows nothing.
    static BranchPanel of(const std::optional<BranchCheckResult>& check, bool hasDirectory, bool isSwitching,
                          const std::optional<QString>& switchError);

    friend bool operator==(const BranchPanel&, const BranchPanel&) = default;
};
