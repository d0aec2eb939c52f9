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

    // Asks the desktop to open the link, as QDesktopServices::openUrl does (through the handler of its
    // scheme: this opener, or one a test put in its place), and says why it could not, in words that end
    // a sentence ("xdg-open is not installed (package xdg-utils)"); empty once the desktop's opener has
    // it. Returns at once. Calls from several threads do not mix their answers.
    static QString open(const QUrl& url);

public Q_SLOTS:
    // QDesktopServices' handler, which it calls by name: starts xdg-open for the link and returns at once;
    // a failure to start goes to the debug log, and to open()'s caller.
    void openUrl(const QUrl& url) const;

private:
    UrlOpener() = default;
};
