/*
 * Renders the tray SVG resource into square transparent images, and gathers six of them, 16 to 64
 * pixels, into one icon.
 */
#include "app/trayicon.h"

#include <QPainter>
#include <QSvgRenderer>

QImage trayIconImage(int size)
{
    QSvgRenderer renderer(QStringLiteral(":/icons/TrayIcon.svg"));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are not initialised, so it is cleared before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QIcon trayIconArtwork()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(trayIconImage(size)));
    return icon;
}
