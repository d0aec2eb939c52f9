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

UrlOpener::UrlOpener(QString program, QObject* parent)
    : QObject(parent), m_program(std::move(program))
{
}

bool UrlOpener::open(const QUrl& url) const
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    ChildProcess::Options options;
    options.program = m_program;
    // The whole link with its scheme: never taken for an option, whatever the text after it.
    options.arguments = {url.toString(QUrl::FullyEncoded)};
    if (const QString error = ChildProcess::startDetached(options); !error.isEmpty()) {
        debugLog(QStringLiteral("UrlOpener: failed to run ") + m_program + QStringLiteral(": ") + error);
        return false;
    }
    return true;
}
