#include "platform/urlopener.h"

#include "core/debuglog.h"
#include "platform/childprocess.h"

#include <QDesktopServices>
#include <QStandardPaths>

#include <utility>

namespace {

const QString opener = QStringLiteral("xdg-open");

// Why the handler's last link on this thread did not open: QDesktopServices calls its handler on the
// caller's thread and keeps no answer of its own, so the handler leaves it here for open().
thread_local QString lastFailure;

// Starts the opener for the link; why it did not start, or nothing.
QString start(const QUrl& url)
{
    if (QStandardPaths::findExecutable(opener).isEmpty())
        return opener + QStringLiteral(" is not installed (package xdg-utils)");
    ChildProcess::Options options;
    options.program = opener;
    // The whole link with its scheme: never taken for an option, whatever the text after it.
    options.arguments = {url.toString(QUrl::FullyEncoded)};
    if (const QString error = ChildProcess::startDetached(options); !error.isEmpty())
        return opener + QStringLiteral(" did not start (") + error + u')';
    return {};
}

} // namespace

void UrlOpener::installForDesktopServices()
{
    static UrlOpener* handler = new UrlOpener();
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), handler, "openUrl");
}

QString UrlOpener::open(const QUrl& url)
{
    lastFailure.clear();
    if (!QDesktopServices::openUrl(url))
        return QStringLiteral("the desktop has no program for it");
    return std::exchange(lastFailure, QString());
}

void UrlOpener::openUrl(const QUrl& url) const
{
    if (!url.isValid() || url.scheme().isEmpty()) {
        lastFailure = QStringLiteral("it is not a link");
        return;
    }
    lastFailure = start(url);
    if (!lastFailure.isEmpty())
        debugLog(QStringLiteral("UrlOpener: could not open a link: ") + lastFailure);
}
