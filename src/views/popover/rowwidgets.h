#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The rules of the small widgets of a session row and of the session list's section headers.

// A section header shows its title in capitals.
QString sectionHeaderTitle(const QString& title);
// A section of one session shows its title alone; from two sessions on the count follows it.
bool sectionHeaderShowsCount(qint64 count);
QString sectionHeaderCountText(qint64 count);
// What a screen reader says of a section's header: its title as written (not in capitals, which some read
// letter by letter) and the count it shows, "Needs Attention, 2 sessions".
QString sectionHeaderSpoken(const QString& title, qint64 count);

// The share of the context pie's disc that is filled: used percent / 100, not clamped.
double contextPieFraction(qint64 usedPercent);
// "25% context used".
QString contextPieToolTip(qint64 usedPercent);

// The pie slice's arc starts at 12 o'clock (-90 degrees, angles growing clockwise on screen) and ends here.
double pieSliceEndAngle(double fraction);
// How far the filled wedge reaches clockwise from 12 o'clock, 0 to 360 degrees: the arc always runs
// clockwise from its start to its end angle, so a negative fraction wraps round and more than one turn
// fills the disc.
double pieSliceSweep(double fraction);

// The same rules for QML, as the singleton RowWidgets.
class RowWidgets : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit RowWidgets(QObject* parent = nullptr);

    Q_INVOKABLE QString headerTitle(const QString& title) const;
    Q_INVOKABLE bool headerShowsCount(qint64 count) const;
    Q_INVOKABLE QString headerCountText(qint64 count) const;
    Q_INVOKABLE QString headerSpoken(const QString& title, qint64 count) const;
    Q_INVOKABLE double pieFraction(qint64 usedPercent) const;
    Q_INVOKABLE QString pieToolTip(qint64 usedPercent) const;
    Q_INVOKABLE double sliceSweep(double fraction) const;
};
