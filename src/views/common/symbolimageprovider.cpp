/*
 * Serves tinted symbol images to QML. source() builds an image URL whose id is the symbol name,
 * then the colour as hex ARGB without its "#"; requestImage() splits that id at its last slash
 * back into the name and the colour, and picks a square side. render() draws the icon centred in a
 * transparent square, then repaints every pixel it covers in the colour. An unmapped symbol, or a
 * theme icon that cannot be found, gives a transparent image and a warning printed once per
 * distinct message.
 */
#include "views/common/symbolimageprovider.h"

#include "views/common/symbolicons.h"

#include <QIcon>
#include <QLoggingCategory>
#include <QPainter>
#include <QSet>

namespace {

constexpr int defaultSize = 16;

void warnOnce(const QString& text)
{
    // Messages already printed, kept for the whole process, so a symbol that is asked for again
    // prints nothing more.
    static QSet<QString> warned;
    if (!warned.contains(text)) {
        warned.insert(text);
        qWarning().noquote() << text;
    }
}

} // namespace

SymbolImageProvider::SymbolImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QUrl SymbolImageProvider::source(QStringView symbolName, const QColor& color)
{
    return QUrl(QStringLiteral("image://%1/%2/%3")
                    .arg(QLatin1String(providerId), symbolName, color.name(QColor::HexArgb).mid(1)));
}

QImage SymbolImageProvider::render(QStringView symbolName, const QColor& color, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Our own artwork (the Tov icon "MenuBarIcon", the question symbols) is tinted as the theme's are.
    const QString iconName = SymbolIcons::iconName(symbolName);
    const bool ownImage = iconName.startsWith(QLatin1String(":/"));
    if (iconName.isEmpty()) {
        warnOnce(QStringLiteral("No icon stands for the symbol \"%1\"").arg(symbolName));
        return image;
    }
    const QIcon icon = ownImage ? QIcon(iconName) : QIcon::fromTheme(iconName);
    if (icon.isNull()) {
        warnOnce(QStringLiteral("The icon theme has no icon \"%1\" for the symbol \"%2\"").arg(iconName, symbolName));
        return image;
    }
    // The pixmap can come back smaller than asked for; half of the space left over goes on each
    // side, so a 16-pixel pixmap in 24 pixels starts at 4.
    const QPixmap pixmap = icon.pixmap(QSize(size, size), 1.0);
    QPainter painter(&image);
    painter.drawPixmap((size - pixmap.width()) / 2, (size - pixmap.height()) / 2, pixmap);
    // SourceIn keeps the alpha already painted, so the colour shows only where the icon is and the
    // background stays transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    const QStringView symbolName = QStringView(id).left(slash < 0 ? id.size() : slash);
    QColor color = Qt::black;
    if (slash >= 0)
        color = QColor::fromString(QLatin1Char('#') + id.mid(slash + 1));
    if (!color.isValid())
        color = Qt::black;
    // A non-square request gets the larger side, so 24 x 16 gives 24 x 24; a missing or empty size
    // gives 16.
    const int side = requestedSize.isValid() && !requestedSize.isEmpty()
                         ? qMax(requestedSize.width(), requestedSize.height())
                         : defaultSize;
    const QImage image = render(symbolName, color, side);
    if (size)
        *size = image.size();
    return image;
}
