#pragma once

#include <QFileInfo>
#include <QString>

// The Claude Code CLI the end-to-end tests run. scripts/test installs it and names it in TOV_CLAUDE_CLI,
// where it must then be; a bare ctest run uses the one an earlier run installed into the build, and skips
// without it.
struct ClaudeCli {
    QString path;
    QString failure;   // the named CLI is missing
    QString skipping;  // no CLI to run

    static ClaudeCli find()
    {
        const QString named = qEnvironmentVariable("TOV_CLAUDE_CLI");
        if (!named.isEmpty())
            return QFileInfo(named).isExecutable() ? ClaudeCli{named, {}, {}}
                                                   : ClaudeCli{{}, named + QStringLiteral(" is not installed"), {}};
        const QString built = QStringLiteral(TOV_CLAUDE_CLI);
        if (QFileInfo(built).isExecutable())
            return ClaudeCli{built, {}, {}};
        return ClaudeCli{{}, {}, QStringLiteral("needs the Claude Code CLI (scripts/test installs it)")};
    }
};
