/*
 * Builds the settings window's model: the constructor makes the four tab models as its children,
 * each with its share of the options. setCurrentTab keeps the shown tab within the three tabs.
 */
#include "views/settings/settingsviewmodel.h"

#include <QCoreApplication>

void SettingsOptions::defaultQuit()
{
    QCoreApplication::quit();
}

SettingsViewModel::SettingsViewModel(Settings& settings, TelegramService& telegram, NotificationService& notifications,
                                     SoundService& sounds, Updater* updater, FilePicker& filePicker,
                                     SettingsOptions options, QObject* parent)
    : QObject(parent)
    , m_general(new GeneralSettingsViewModel(settings, notifications, sounds, filePicker, std::move(options.general), this))
    , m_about(new AboutSettingsViewModel(updater, std::move(options.quit), this))
    , m_debug(new DebugSettingsViewModel(settings, options.resetMessageDuration, std::move(options.openUrl), this))
    , m_telegram(new TelegramSettingsViewModel(telegram, this))
{
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::setCurrentTab(int tab)
{
    // Values outside the enum, such as -1 or 3, are ignored, and so is the tab already shown, so
    // currentTabChanged fires only on a real change.
    if (tab < GeneralTab || tab > DebugTab || tab == m_currentTab)
        return;
    m_currentTab = tab;
    Q_EMIT currentTabChanged();
}
