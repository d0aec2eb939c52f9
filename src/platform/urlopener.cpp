#include "platform/urlopener.h"

#include "core/debuglog.h"
#include "platform/childprocess.h"

#include <QDesktopServices>

void UrlOpener::installForDesktopServices()
{
    static UrlOpener* opener = new UrlOpener();
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), opener, "openUrl");
}

void UrlOpener::openUrl(const QUrl& url) const
{
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    ChildProcess::Options options;
    options.program = QStringLiteral("xdg-open");
    // The whole link with its scheme: never taken for an option, whatever the text after it.
    options.arguments = {url.toString(QUrl::FullyEncoded)};
    if (const QString error = ChildProcess::startDetached(options); !error.isEmpty())
        debugLog(QStringLiteral("UrlOpener: failed to run xdg-open: ") + error);
}
