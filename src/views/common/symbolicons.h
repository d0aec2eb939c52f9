#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The screens name their symbols as the system symbol set does ("checkmark.circle.fill"); Linux draws them
// with icons of the freedesktop icon theme. This table says which icon stands for which symbol.
class SymbolIcons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SymbolIcons(QObject* parent = nullptr);

    // The freedesktop icon name drawn for a symbol, or the resource path (":/icons/...") of our own
    // artwork; empty for a symbol the table does not know.
    static QString iconName(QStringView symbolName);

    // For QML: iconName(), and the image SymbolIcon draws for a symbol in a colour.
    Q_INVOKABLE QString themeIconName(const QString& symbolName) const;
    Q_INVOKABLE QUrl source(const QString& symbolName, const QColor& color) const;
};
