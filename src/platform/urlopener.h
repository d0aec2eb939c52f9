#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// Opens links and files in the desktop's own choice of program: xdg-open, started as Tov starts every
// program (ChildProcess), with the link as its one argument. Qt's own way to open a link starts xdg-open
// or a browser with every descriptor Tov holds; once installed, QDesktopServices::openUrl comes here for
// the schemes Tov opens.
class UrlOpener : public QObject
{
    Q_OBJECT

public:
    // Makes the opener QDesktopServices' handler of "http", "https", "mailto" and "file", for the rest of
    // the process. Main thread.
    static void installForDesktopServices();

public Q_SLOTS:
    // QDesktopServices' handler, which it calls by name: starts xdg-open for the link and returns at once;
    // a failure to start goes to the debug log.
    void openUrl(const QUrl& url) const;

private:
    UrlOpener() = default;
};
