#pragma once

#include <QString>

// The IDE extensions' installer. Only its status record exists: the General tab declares a list of them
// that nothing fills and no control shows.
namespace ExtensionInstaller {

struct IDEStatus {
    QString name;
    QString command;   // identifies the record
    bool isDetected = false;
    bool isInstalled = false;
};

} // namespace ExtensionInstaller
