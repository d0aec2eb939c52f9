#pragma once

#include "views/settings/aboutsettingsviewmodel.h"
#include "views/settings/debugsettingsviewmodel.h"
#include "views/settings/generalsettingsviewmodel.h"
#include "views/settings/telegramsettingsviewmodel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>

class FilePicker;
class NotificationService;
class Settings;
class SoundService;
class TelegramService;
class Updater;

// What the settings window needs of the platform beyond the services; each has the real default.
struct SettingsOptions {
    GeneralSettingsOptions general;
    // The application's orderly end.
    std::function<void()> quit = defaultQuit;
    // How long the onboarding reset's message stays.
    std::chrono::milliseconds resetMessageDuration = std::chrono::seconds(4);
    // How the Debug tab asks the desktop to open the log.
    DebugSettingsViewModel::OpenUrl openUrl = DebugSettingsViewModel::defaultOpenUrl;

    static void defaultQuit();
};

// The settings window: its General, About and Debug tabs in that order, and the Telegram form that the
// window never shows. The application entry makes one with the delegate's services and hands it as the
// initial property "viewModel" to qrc:/Tov/SettingsWindow.qml (the window "Tovarine Settings") or to
// qrc:/Tov/SettingsView.qml (its content alone). Main thread only.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application entry")
    Q_PROPERTY(GeneralSettingsViewModel* general READ general CONSTANT)
    Q_PROPERTY(AboutSettingsViewModel* about READ about CONSTANT)
    Q_PROPERTY(DebugSettingsViewModel* debug READ debug CONSTANT)
    Q_PROPERTY(TelegramSettingsViewModel* telegram READ telegram CONSTANT)
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)

public:
    enum Tab { GeneralTab, AboutTab, DebugTab };
    Q_ENUM(Tab)

    // None of the services is owned; each must outlive this model. `updater` may be null.
    SettingsViewModel(Settings& settings, TelegramService& telegram, NotificationService& notifications,
                      SoundService& sounds, Updater* updater, FilePicker& filePicker,
                      SettingsOptions options = {}, QObject* parent = nullptr);
    ~SettingsViewModel() override;

    GeneralSettingsViewModel* general() const { return m_general; }
    AboutSettingsViewModel* about() const { return m_about; }
    DebugSettingsViewModel* debug() const { return m_debug; }
    TelegramSettingsViewModel* telegram() const { return m_telegram; }

    // The tab shown: General when the window first opens; the application entry turns to About to show
    // the answer of a check for updates, and the tab bar writes the user's choice back.
    int currentTab() const { return m_currentTab; }
    void setCurrentTab(int tab);

Q_SIGNALS:
    void currentTabChanged();

private:
    GeneralSettingsViewModel* m_general;
    AboutSettingsViewModel* m_about;
    DebugSettingsViewModel* m_debug;
    TelegramSettingsViewModel* m_telegram;
    int m_currentTab = GeneralTab;
};
