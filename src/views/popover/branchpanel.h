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
    QString error;              // the last switch's failure in one plain sentence; empty: none
    QString errorDetails;       // git's message behind it, reflowed; empty: git said nothing

    // A session without a working directory has no check and shows nothing.
    static BranchPanel of(const std::optional<BranchCheckResult>& check, bool hasDirectory, bool isSwitching,
                          const std::optional<QString>& switchError);

    // A failed switch to `branch` in one plain sentence, from git's message ("Failed to switch branch"
    // when git said nothing): what stood in its way where git's words tell it, else that git refused.
    static QString switchFailure(const QString& gitMessage, const QString& branch);
    // Git's message as paragraphs that wrap to the room they get: the lines git broke to fit a terminal
    // joined again ("hint: " and all); a blank line parts paragraphs, and an indented line (a file of a
    // list) keeps a line of its own.
    static QString reflowed(const QString& gitMessage);

    friend bool operator==(const BranchPanel&, const BranchPanel&) = default;
};
