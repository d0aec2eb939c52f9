#pragma once

#include "control/agentlaunchwatch.h"
#include "core/agenttool.h"
#include "sessions/recentprojects.h"

#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The page of one recent project: the agent chooser (Claude Code only), the permission-mode chooser with
// its collapsible list, "New Session", and the project's past sessions. The page launches nothing itself:
// each control hands the page's current launch flags to the action the popover gave it. A page is made
// each time the project is shown, so its choices start afresh: Claude Code, "Ask permissions", the list
// collapsed. A launch from it whose session never reported brings the user back to it, saying what became
// of the launch and offering Open in Terminal. Main thread only.
class ProjectDetailViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the popover")
    Q_PROPERTY(QString title READ title CONSTANT)
    // The Agent row: one entry per tool offered (agentToolValue, with isSelected).
    Q_PROPERTY(QVariantList agentTools READ agentTools NOTIFY selectedToolChanged)
    // The chooser's header: the chosen mode (permissionModeValue).
    Q_PROPERTY(QVariantMap selectedMode READ selectedMode NOTIFY permissionModeChanged)
    // The chooser's list: every mode in order (permissionModeValue, with isSelected).
    Q_PROPERTY(QVariantList permissionModes READ permissionModes NOTIFY permissionModeChanged)
    Q_PROPERTY(bool isModePickerExpanded READ isModePickerExpanded NOTIFY isModePickerExpandedChanged)
    // Newest first: id, title, age.
    Q_PROPERTY(QVariantList pastSessions READ pastSessions CONSTANT)
    // What became of the last launch from here when its session never reported; empty otherwise.
    Q_PROPERTY(QString launchProblem READ launchProblem NOTIFY launchProblemChanged)
    Q_PROPERTY(bool canOpenTerminal READ canOpenTerminal NOTIFY launchProblemChanged)

public:
    using Clock = std::function<QDateTime()>;

    // A launch whose session never reported: what the page says, and what Open in Terminal does (none:
    // the button is not offered).
    struct LaunchProblem {
        QString text;
        std::function<void()> openTerminal;
    };

    struct Actions {
        std::function<void(const AgentLaunchFlags& flags)> newSession;
        // Kept for the popover's wiring; no control of the page calls it.
        std::function<void(const AgentLaunchFlags& flags)> continueLatest;
        std::function<void(const QString& sessionID, const AgentLaunchFlags& flags)> resumeSession;
        std::function<void()> close;
    };

    // The clock (past sessions' ages) defaults to the current time.
    ProjectDetailViewModel(RecentProject project, Actions actions, Clock clock = {}, QObject* parent = nullptr);

    const RecentProject& project() const { return m_project; }
    AgentTool selectedTool() const { return m_selectedTool; }
    const AgentLaunchFlags& flags() const { return m_flags; }

    QString title() const { return m_project.name; }
    QVariantList agentTools() const;
    QVariantMap selectedMode() const;
    QVariantList permissionModes() const;
    bool isModePickerExpanded() const { return m_isModePickerExpanded; }
    QVariantList pastSessions() const;
    QString launchProblem() const { return m_launchProblem.text; }
    bool canOpenTerminal() const { return bool(m_launchProblem.openTerminal); }
    void showLaunchProblem(LaunchProblem problem);

    // A tool button: only Claude Code can be chosen; any other tool changes nothing.
    Q_INVOKABLE void selectTool(const QString& tool);
    // The chooser's header opens or closes the list.
    Q_INVOKABLE void toggleModePicker();
    // A row of the list: that mode is chosen and the list closes.
    Q_INVOKABLE void pickMode(const QString& mode);
    Q_INVOKABLE void newSession();
    Q_INVOKABLE void resumeSession(const QString& sessionID);
    Q_INVOKABLE void close();
    Q_INVOKABLE void openInTerminal();

    // A past session's one-line title: its first prompt without system tags, its lines joined by spaces;
    // "Session " and the first 8 characters of its id when there is no such prompt.
    static QString pastSessionTitle(const RecentSession& session);
    // Why a launch's session did not report, in a sentence: the launch as its watch knew it when the wait
    // ended (its command's end, or `waitedSeconds` without word from the session).
    static QString launchProblemText(const AgentLaunchWatch::State& launch, int waitedSeconds);

Q_SIGNALS:
    void selectedToolChanged();
    void permissionModeChanged();
    void isModePickerExpandedChanged();
    void launchProblemChanged();

private:
    const RecentProject m_project;
    const Actions m_actions;
    const Clock m_clock;
    AgentTool m_selectedTool = AgentTool::claudeCode;
    AgentLaunchFlags m_flags;
    bool m_isModePickerExpanded = false;
    LaunchProblem m_launchProblem;
};
