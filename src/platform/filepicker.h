#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What the user is asked for: one existing file, never a folder.
struct FilePickerRequest {
    // The question the picker shows ("Choose a sound file for Question").
    QString message;
    // The file name extensions offered, without the dot, in lower case; empty offers every file.
    QStringList extensions;
    // The name the picker gives that kind of file ("Sound files").
    QString kindName;
};

// The platform's open panel: lets the user pick one file.
class FilePicker
{
public:
    // The chosen file's path, or nothing when the user cancelled.
    using Completion = std::function<void(std::optional<QString> path)>;

    virtual ~FilePicker() = default;

    // Shows the picker and returns at once; calls `completion` once, later, on the calling thread.
    virtual void chooseFile(const FilePickerRequest& request, Completion completion) = 0;

    // Whether the path ends in one of the extensions, compared without regard to case.
    static bool hasExtension(const QString& path, const QStringList& extensions);
};
