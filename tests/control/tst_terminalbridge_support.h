#pragma once

// Shared by the terminal bridge and agent launch tests: a stand-in for programs this platform lacks
// (osascript) or that a test must observe (kitty), the debug log's lines, and a fake list of running
// applications for the applications Linux never runs (iTerm2, Terminal).

#include "control/applescriptrunner.h"
#include "hooks/debuglog.h"
#include "platform/runningapplications.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// A shell script at <dir>/<name> that records the arguments of each call (one file per call, arguments
// separated by NUL) and exits with the status written to <dir>/<name>.status ("hang" sleeps instead).
class RecordingStandIn
{
public:
    RecordingStandIn(const QString& directory, const QString& name)
        : m_path(directory + QLatin1Char('/') + name), m_calls(m_path + QStringLiteral(".calls"))
    {
        QFile script(m_path);
        if (!script.open(QIODevice::WriteOnly))
            qFatal("cannot write stand-in %s", qPrintable(m_path));
        script.write(R"(#!/bin/sh
calls="$0.calls"
mkdir -p "$calls"
printf '%s\0' "$@" > "$calls/$(date +%s%N)-$$"
status=$(cat "$0.status" 2>/dev/null || echo 0)
[ "$status" = hang ] && exec sleep 60
exit "$status"
)");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        reset();
    }

    QString path() const { return m_path; }

    void reset(const QByteArray& status = "0")
    {
        QDir(m_calls).removeRecursively();
        QFile file(m_path + QStringLiteral(".status"));
        if (file.open(QIODevice::WriteOnly))
            file.write(status);
    }

    // The argument lists of every call so far, in the order they started.
    QList<QStringList> calls() const
    {
        QList<QStringList> calls;
        QDir directory(m_calls);
        for (const QString& name : directory.entryList(QDir::Files, QDir::Name)) {
            QFile file(directory.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
            arguments.removeLast(); // after the last NUL
            calls << arguments;
        }
        return calls;
    }

private:
    QString m_path;
    QString m_calls;
};

// Every debug log line without its time stamp.
inline QStringList debugLogLines()
{
    QFile file(debugLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\] "));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line.remove(stamp);
    return lines;
}

inline void clearDebugLog()
{
    QFile::remove(debugLogPath());
}

// Returns once every child the runner started has ended.
inline void waitUntilIdle(AppleScriptRunner& runner)
{
    QSignalSpy finished(&runner, &AppleScriptRunner::allFinished);
    if (runner.runningCount() > 0)
        QVERIFY(finished.wait());
}

// Points HOME and the XDG folders into the directory, before anything logs.
inline void useTemporaryHome(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
}

// Running applications as a test sets them, with every unhide and activate recorded in order.
class FakeRunningApplications : public RunningApplications
{
public:
    QList<Application> applications;
    QStringList requests; // "unhide <bundle id> <first pid>", "activate ..."

    QList<Application> runningApplications() const override { return applications; }
    bool unhide(const Application& application) override { return record(QStringLiteral("unhide"), application); }
    bool activate(const Application& application) override { return record(QStringLiteral("activate"), application); }

private:
    bool record(const QString& request, const Application& application)
    {
        requests << request + QLatin1Char(' ') + application.bundleIdentifier + QLatin1Char(' ')
                + QString::number(application.pids.value(0));
        return true;
    }
};
