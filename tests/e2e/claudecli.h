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

// In a test function: the CLI's path into `into`; the test fails where a CLI is named but missing, and is skipped
// where there is none to run.
#define TOV_FIND_CLAUDE_CLI(into)                                                                              \
    do {                                                                                                       \
        const ClaudeCli found = ClaudeCli::find();                                                             \
        QVERIFY2(found.failure.isEmpty(), qPrintable(found.failure));                                          \
        if (!found.skipping.isEmpty())                                                                         \
            QSKIP(qPrintable(found.skipping));                                                                 \
        into = found.path;                                                                                     \
    } while (false)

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

// Trusts one more project folder in a home prepared as above, and takes the API key the environment gives
// (its last 20 characters) as one the user approved, so that the interactive CLI asks neither: for a CLI
// that Tov starts, in a terminal the test types nothing into.
inline void trustProjectAndApiKey(const QString& home, const QString& project, const QString& apiKey)
{
    QFile settings(home + QStringLiteral("/.claude.json"));
    QJsonObject object;
    if (settings.open(QIODevice::ReadOnly))
        object = QJsonDocument::fromJson(settings.readAll()).object();
    settings.close();
    QJsonObject projects = object.value(QStringLiteral("projects")).toObject();
    projects.insert(project, QJsonObject{{"hasTrustDialogAccepted", true}});
    object.insert(QStringLiteral("projects"), projects);
    object.insert(QStringLiteral("customApiKeyResponses"),
                  QJsonObject{{"approved", QJsonArray{apiKey.right(20)}}, {"rejected", QJsonArray()}});
    if (settings.open(QIODevice::WriteOnly))
        settings.write(QJsonDocument(object).toJson());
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
