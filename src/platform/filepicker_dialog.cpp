/*
 * Shows a Qt open dialog for one existing file and reports the outcome through the completion.
 * nameFilter turns the request's extensions into one filter string. chooseFile builds the dialog,
 * makes it transient for the focused window, and when it finishes passes on the single selected
 * file only if it carries an offered extension.
 */
#include "platform/filepicker_dialog.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QWindow>

QString DialogFilePicker::nameFilter(const FilePickerRequest& request)
{
    QStringList patterns;
    for (const QString& extension : request.extensions)
        patterns << QStringLiteral("*.") + extension.toLower() << QStringLiteral("*.") + extension.toUpper();
    const QString kind = request.kindName.isEmpty() ? QStringLiteral("Files") : request.kindName;
    return patterns.isEmpty() ? QString() : kind + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void DialogFilePicker::chooseFile(const FilePickerRequest& request, Completion completion)
{
    // Qt Quick windows are no widgets, so the dialog has no parent widget: it is modal to the whole
    // application and stays above the window that had the focus.
    auto* dialog = new QFileDialog(nullptr, request.message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (const QString filter = nameFilter(request); !filter.isEmpty())
        dialog->setNameFilter(filter);
    // Creating the native window now gives windowHandle() a value, so the dialog can be tied to
    // the focused window before it opens.
    dialog->winId();
    if (QWindow* handle = dialog->windowHandle(); handle && QGuiApplication::focusWindow())
        handle->setTransientParent(QGuiApplication::focusWindow());
    const QStringList extensions = request.extensions;
    connect(dialog, &QFileDialog::finished, this, [dialog, extensions, completion](int result) {
        const QStringList files = dialog->selectedFiles();
        // Cancelling, a typed name without an offered extension, or anything but one file reaches
        // the completion as nothing.
        if (result == QDialog::Accepted && files.size() == 1 && hasExtension(files.first(), extensions))
            completion(files.first());
        else
            completion(std::nullopt);
    });
    dialog->open();
}
