#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

// Finds the addresses in a run of prose that a chat message shows as links: web addresses that begin with
// "http://" or "https://", hosts that begin with "www." (opened as https), and e-mail addresses (opened as
// mailto). Nothing else becomes a link: not a "file:" or "javascript:" address, nor the target of a
// markdown link written in the text, so a transcript can never hand the desktop anything but a web page or
// a new e-mail to open.
class LinkDetector
{
public:
    struct Link {
        qsizetype start = 0;
        qsizetype length = 0;
        QUrl url;

        friend bool operator==(const Link&, const Link&) = default;
    };

    // The links in the text, left to right, none overlapping. Trailing punctuation and a closing bracket
    // without its opening one are not part of an address. Linear in the text's length.
    static QList<Link> find(QStringView text);

    // Whether a link target may be opened: http and https with a host, and mailto.
    static bool isOpenable(const QUrl& url);
};
