#pragma once

#include "platform/filepicker.h"

#include <QObject>

// The file picker as a Qt file dialog (the desktop's own where the platform theme offers one), modal to
// the application. A name typed by hand that lacks an offered extension counts as cancelled.
class DialogFilePicker : public QObject, public FilePicker
{
    Q_OBJECT

public:
    using QObject::QObject;

    void chooseFile(const FilePickerRequest& request, Completion completion) override;

    // The dialog's name filter: "Sound files (*.aiff *.AIFF ...)", each extension in both cases.
    static QString nameFilter(const FilePickerRequest& request);
};
