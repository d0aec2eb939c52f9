#pragma once

// A temporary home for the setup wizard: real defaults and settings in it, the real hook installer with
// the shipped hook script, and a real executable finder whose `which` is a script that finds "claude" or
// "python3" while have() has marked it; the finder's login shell and known paths find nothing, and the
// checks and the installation start without a wait.

#include "attention/recordingsoundplayer.h"
#include "platform/defaults.h"
#include "platform/settings.h"
#include "views/setup/onboardingviewmodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

class OnboardingFixture
{
public:
    OnboardingFixture()
        : m_defaults(path(QStringLiteral("$R/defaults.json")))
        , m_settings(m_defaults)
    {
        m_valid = m_root.isValid()
            && write(path(QStringLiteral("$R/which")),
                     path(QStringLiteral("#!/bin/sh\n[ -e \"$R/have-$1\" ] && echo \"$R/bin/$1\"\n")).toUtf8())
            && QFile::setPermissions(path(QStringLiteral("$R/which")), QFile::ReadOwner | QFile::ExeOwner);
    }

    bool isValid() const { return m_valid; }

    // "$R" stands for the fixture's folder; the home is "$R/home".
    QString path(QString text) const { return text.replace(QStringLiteral("$R"), m_root.path()); }

    HookInstaller installer() const
    {
        return HookInstaller(path(QStringLiteral("$R/home")), QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"));
    }

    OnboardingEnvironment environment() const
    {
        OnboardingEnvironment environment;
        environment.hookInstaller = installer();
        ExecutableFinder::Places places = ExecutableFinder::Places::current();
        places.home = path(QStringLiteral("$R/home"));
        places.whichPath = path(QStringLiteral("$R/which"));
        places.loginShell = QStringLiteral("/bin/false");
        places.nVersionsFolder = path(QStringLiteral("$R/n"));
        environment.finder = ExecutableFinder(places);
        environment.claudeKnownPaths = {};
        environment.pythonKnownPaths = {};
        environment.checkDelay = std::chrono::milliseconds(0);
        environment.installDelay = std::chrono::milliseconds(0);
        return environment;
    }

    // From now on the finder finds the program, at "$R/bin/<program>".
    bool have(const QString& program) const { return write(path(QStringLiteral("$R/have-")) + program, {}); }

    static bool write(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    Defaults& defaults() { return m_defaults; }
    Settings& settings() { return m_settings; }
    RecordingSoundPlayer player;

private:
    QTemporaryDir m_root;   // first: the others live in it
    bool m_valid = false;
    Defaults m_defaults;
    Settings m_settings;
};
