#pragma once

#include <QColor>
#include <QQuickImageProvider>
#include <QUrl>

// Serves "image://symbol/<symbol name>/<colour>": the symbol's icon from the icon theme (the user's theme
// first, Adwaita where it has no such icon) at the requested size, every pixel painted in the colour with
// the icon's own transparency. A symbol without an icon gives a transparent image and one warning. Our own
// artwork (the name "MenuBarIcon" for the Tov icon, the question symbols) is tinted the same way.
class SymbolImageProvider : public QQuickImageProvider
{
public:
    static constexpr const char* providerId = "symbol";

    SymbolImageProvider();

    static QUrl source(QStringView symbolName, const QColor& color);
    // The tinted icon, size by size pixels, the icon centred in it.
    static QImage render(QStringView symbolName, const QColor& color, int size);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
