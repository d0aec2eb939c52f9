#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTest>
#include <functional>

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

// A home folder in which Claude Code's first run is done and the project folder <home>/project trusted; the
// project's path.
inline QString prepareClaudeHome(const QString& home)
{
    const QString project = home + QStringLiteral("/project");
    QDir().mkpath(project);
    QFile settings(home + QStringLiteral("/.claude.json"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(QJsonDocument(QJsonObject{{"hasCompletedOnboarding", true},
                                                 {"projects", QJsonObject{{project, QJsonObject{{"hasTrustDialogAccepted", true}}}}}})
                           .toJson());
    return project;
}

// Marks the API key as one the user already approved in the home, so that the interactive CLI starts at
// its prompt without asking about it: where no program can answer that question in the terminal.
inline void approveApiKey(const QString& home, const QString& key)
{
    QFile file(home + QStringLiteral("/.claude.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    settings.insert(QStringLiteral("customApiKeyResponses"),
                    QJsonObject{{"approved", QJsonArray{key.right(20)}}, {"rejected", QJsonArray()}});
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(settings).toJson());
}

// Takes the interactive CLI past its first screen, which asks whether to use the API key from the
// environment (Up to "Yes", then Return), as a user at its terminal would: `screen` reads the terminal,
// `type` types bytes into it. True once the prompt is ready: its status line names the permission mode
// ("auto mode on", "manual mode on").
inline bool acceptApiKey(const std::function<QString()>& screen, const std::function<void(const QByteArray&)>& type)
{
    const auto shows = [&screen](const QString& text) {
        return QTest::qWaitFor([&] { return screen().contains(text); }, 120'000);
    };
    if (!shows(QStringLiteral("Do you want to use this API key?")))
        return false;
    type("\x1b[A");
    QTest::qWait(300);
    type("\r");
    return shows(QStringLiteral("mode on"));
}
