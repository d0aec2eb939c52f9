#pragma once

#include "platform/filepicker.h"

#include <QList>
#include <QTimer>

// Stands in for the file dialog: keeps each request and answers it, a moment later as a dialog would,
// with the path set beforehand (nothing: the user cancelled).
class FakeFilePicker : public FilePicker
{
public:
    void chooseFile(const FilePickerRequest& request, Completion completion) override
    {
        requests.append(request);
        QTimer::singleShot(0, [this, completion, path = answer] {
            ++answered;
            completion(path);
        });
    }

    std::optional<QString> answer;
    QList<FilePickerRequest> requests;
    int answered = 0;
};
