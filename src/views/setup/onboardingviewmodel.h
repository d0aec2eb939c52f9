#pragma once

#include "attention/soundservice.h"
#include "views/setup/dependencystatus.h"
#include "views/setup/onboardingenvironment.h"
#include "views/setup/onboardingstep.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Settings;
class SoundPlayer;

// The first-run setup wizard: which of its seven pages shows, what each page shows, and what each button
// does. Entering a step by the primary button runs that step's entry action (the dependency checks, the
// hook status, the stored sound choices, the displays); Back only shows the previous page. The checks and
// the installation run on a pool of their own and hand their outcome back to the interface thread, where
// it is dropped once the view model is gone. Sound and display choices are stored the moment they are
// made; the wizard itself stores nothing when it ends. Main thread only.
class OnboardingViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The setup window's host creates its view model")

    Q_PROPERTY(int currentStep READ currentStepRaw NOTIFY currentStepChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY currentStepChanged)
    Q_PROPERTY(QString primaryButtonTitle READ primaryButtonTitle NOTIFY flowChanged)
    Q_PROPERTY(bool canProceed READ canProceed NOTIFY flowChanged)

    Q_PROPERTY(QVariantList capabilityCards READ capabilityCards NOTIFY capabilitiesChanged)
    Q_PROPERTY(QString capabilitySummary READ capabilitySummary NOTIFY capabilitiesChanged)
    Q_PROPERTY(QVariantList dependencyRows READ dependencyRows CONSTANT)
    Q_PROPERTY(QString claudeCodeState READ claudeCodeState NOTIFY claudeCodeStatusChanged)
    Q_PROPERTY(QString claudeCodePath READ claudeCodePath NOTIFY claudeCodeStatusChanged)
    Q_PROPERTY(QString pythonState READ pythonState NOTIFY pythonStatusChanged)
    Q_PROPERTY(QString pythonPath READ pythonPath NOTIFY pythonStatusChanged)
    Q_PROPERTY(QString dependencyHeading READ dependencyHeading NOTIFY dependencyOutcomeChanged)
    Q_PROPERTY(QString dependencySummary READ dependencySummary NOTIFY dependencyOutcomeChanged)
    Q_PROPERTY(QString hookState READ hookState NOTIFY hookChanged)
    Q_PROPERTY(QString hookStatusText READ hookStatusText NOTIFY hookChanged)
    Q_PROPERTY(QString hookDetails READ hookDetails NOTIFY hookChanged)
    Q_PROPERTY(bool showsRestartHint READ showsRestartHint NOTIFY hookChanged)

    Q_PROPERTY(QVariantList soundRows READ soundRows CONSTANT)
    Q_PROPERTY(QVariantMap soundSelections READ soundSelectionMap NOTIFY soundSelectionsChanged)
    Q_PROPERTY(QVariantMap soundSelectionTitles READ soundSelectionTitles NOTIFY soundSelectionsChanged)
    Q_PROPERTY(QVariantList soundEntries READ soundEntries NOTIFY soundEntriesChanged)
    Q_PROPERTY(QVariantMap soundSelectionIndexes READ soundSelectionIndexes NOTIFY soundSelectionsChanged)

    Q_PROPERTY(QString selectedDisplayMode READ selectedDisplayMode NOTIFY displayModeChanged)
    Q_PROPERTY(bool hasNotch READ hasNotch NOTIFY displayModeChanged)
    Q_PROPERTY(QVariantList displayModeChoices READ displayModeChoices NOTIFY displayModeChanged)

    // Where the sessions are to be found, said as the desktop has it: the tray, or Tovarine's own window.
    Q_PROPERTY(bool hasTray READ hasTray NOTIFY displayModeChanged)
    Q_PROPERTY(QString welcomeText READ welcomeText NOTIFY displayModeChanged)
    Q_PROPERTY(QString doneText READ doneText NOTIFY displayModeChanged)
    Q_PROPERTY(QString doneHint READ doneHint NOTIFY displayModeChanged)

public:
    // The settings and the player are not owned; they must outlive the view model.
    OnboardingViewModel(Settings& settings, SoundPlayer& player, OnboardingEnvironment environment = {},
                        QObject* parent = nullptr);
    ~OnboardingViewModel() override;

    // The flow.
    OnboardingStep currentStep() const { return m_currentStep; }
    int currentStepRaw() const { return rawValue(m_currentStep); }
    int stepCount() const { return int(allOnboardingSteps().size()); }
    bool showsBack() const;
    QString primaryButtonTitle() const;
    // False only while a check runs on the dependency page or the installation runs on the hook page.
    bool canProceed() const;
    // The primary button: completes on the last page, installs on the hook page while nothing is known
    // yet, else moves on.
    Q_INVOKABLE void primaryAction();
    // The next step and its entry action; nothing on the last page.
    Q_INVOKABLE void advance();
    // The previous step, without its entry action; nothing on the first page.
    Q_INVOKABLE void back();

    // The checks.
    DependencyStatus claudeCodeStatus() const { return m_claudeCodeStatus; }
    DependencyStatus pythonStatus() const { return m_pythonStatus; }
    QString claudeCodeState() const { return m_claudeCodeStatus.kindName(); }
    QString claudeCodePath() const { return m_claudeCodeStatus.path; }
    QString pythonState() const { return m_pythonStatus.kindName(); }
    QString pythonPath() const { return m_pythonStatus.path; }
    // Searches for "claude" or "python3" in the background; the status shows checking until it ends.
    Q_INVOKABLE void startCheck(const QString& name);
    // The dependency page's heading: "Checking Dependencies" until both checks have ended, then what they
    // found ("All Dependencies Found", "Python 3 Not Found", ...).
    QString dependencyHeading() const;
    // Each check's outcome in a sentence, for a screen reader to hear with the heading: where the program
    // was found, or that it was not and how to install it. Empty until both checks have ended.
    QString dependencySummary() const;

    // The hook.
    DependencyStatus hookInstallStatus() const { return m_hookInstallStatus; }
    std::optional<QString> hookMessage() const { return m_hookMessage; }
    QString hookState() const { return m_hookInstallStatus.kindName(); }
    // The message, or the status's own words when there is none.
    QString hookStatusText() const;
    // What lies behind a failure's sentence (the JSON reader's words), shown on request; empty: nothing.
    QString hookDetails() const { return m_hookDetails; }
    // The hook is in place and the status does not already say to restart the sessions: the page adds
    // "Restart any running Claude Code sessions to activate.", so the sentence shows once.
    bool showsRestartHint() const;
    // Installs in the background, then reads whether the hook is in place.
    Q_INVOKABLE void installHook();
    // Reads in the background whether the hook is installed, then shows it as found when it is and no
    // installation has started meanwhile; changes nothing when it is not.
    void checkHookStatus();

    // The sounds.
    QHash<SoundEvent, QString> soundSelections() const { return m_soundSelections; }
    QVariantMap soundSelectionMap() const;
    QVariantMap soundSelectionTitles() const;
    // Each event's stored sound, or its default.
    void loadSoundSelections();
    // Keeps the choice and stores it at once. An event that is not a sound event is ignored.
    Q_INVOKABLE void chooseSound(const QString& event, const QString& sound);
    // The picker's choice by its place among the entries; a divider or a place beyond them chooses nothing.
    Q_INVOKABLE void chooseSoundAt(const QString& event, int entryIndex);
    // Plays the event's selection.
    Q_INVOKABLE void previewSound(const QString& event) const;
    // What every picker offers: "None", a divider, the system sounds (SoundChoices). Listed when the page
    // is entered and again each time a picker opens (listSystemSounds).
    QVariantList soundEntries() const { return m_soundEntries; }
    Q_INVOKABLE void listSystemSounds();
    // Where each event's selection stands among the entries, -1 where it stands nowhere.
    QVariantMap soundSelectionIndexes() const;

    // The display mode.
    QString selectedDisplayMode() const { return m_selectedDisplayMode; }
    bool hasNotch() const { return m_hasNotch; }
    QVariantList displayModeChoices() const;
    // Looks at the displays again; with a camera housing the notch is preselected, without storing it.
    void prepareDisplayModeStep();
    // Marks the mode and stores it at once. A mode the page does not offer is ignored.
    Q_INVOKABLE void chooseDisplayMode(const QString& mode);
    // Stores the marked mode.
    void selectDisplayMode();

    // Whether the desktop has a tray that shows Tov's icon; without one the sessions open in the
    // "Tovarine" window. The pages' words follow it. True until told otherwise.
    bool hasTray() const { return m_hasTray; }
    void setHasTray(bool hasTray);
    QString welcomeText() const;
    QString doneText() const;
    QString doneHint() const;

    // Waits until every check and installation started by any setup window has run; their outcomes may
    // still be on their way to the interface thread. False when the time ran out first.
    static bool waitForBackgroundWork(int milliseconds = -1);

    // The fixed content of the pages.
    QVariantList capabilityCards() const;
    // The cards in words, one sentence each ("Allow / Deny: Handle permissions from the tray."), for a
    // screen reader to hear as the page comes.
    QString capabilitySummary() const;
    QVariantList dependencyRows() const;
    QVariantList soundRows() const;

Q_SIGNALS:
    void currentStepChanged();
    // The primary button's title or whether it is enabled may have changed.
    void flowChanged();
    void claudeCodeStatusChanged();
    void pythonStatusChanged();
    // Either check's status changed: the dependency page's heading and summary may say something else.
    void dependencyOutcomeChanged();
    // The hook's status or message changed.
    void hookChanged();
    void soundSelectionsChanged();
    void soundEntriesChanged();
    // The marked mode, the modes offered or the words for them changed (a tray came or went).
    void displayModeChanged();
    void capabilitiesChanged();
    // The user pressed the last page's button: the host ends the setup.
    void completed();

private:
    void setCurrentStep(OnboardingStep step);
    void runEntryAction();
    void setClaudeCodeStatus(const DependencyStatus& status);
    void setPythonStatus(const DependencyStatus& status);
    // The status of a dependency row's program; whether both checks have ended.
    const DependencyStatus& dependencyStatus(const QVariantMap& row) const;
    bool dependenciesChecked() const;
    void setHook(const DependencyStatus& status, std::optional<QString> message, QString details = {});
    // Lists the system sounds; true, and the entries announced, when the list changed.
    bool updateSoundEntries();
    void askCapabilities();

    Settings& m_settings;
    SoundPlayer& m_player;
    const OnboardingEnvironment m_environment;

    OnboardingStep m_currentStep = OnboardingStep::welcome;
    DependencyStatus m_claudeCodeStatus;
    DependencyStatus m_pythonStatus;
    DependencyStatus m_hookInstallStatus;
    std::optional<QString> m_hookMessage;
    QString m_hookDetails;
    int m_hookReadings = 0;  // the hook checks and installations started: only the last one's outcome shows
    QHash<SoundEvent, QString> m_soundSelections;
    QVariantList m_soundEntries;
    QString m_selectedDisplayMode = QStringLiteral("menuBar");
    bool m_hasNotch = false;
    bool m_hasTray = true;
    std::optional<bool> m_notificationsAuthorised;
    std::optional<bool> m_dictationAuthorised;
};
