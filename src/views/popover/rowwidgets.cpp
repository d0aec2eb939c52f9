/*
 * Derives the main list's section headers and the context pie. A header upper-cases its title and
 * shows and speaks a count only from two sessions; the pie turns a used percent into a clamped
 * sweep. RowWidgets calls the matching free function for each.
 */
#include "views/popover/rowwidgets.h"

#include <cmath>

namespace {

constexpr double sliceStartAngle = -90.0;

} // namespace

QString sectionHeaderTitle(const QString& title)
{
    return title.toUpper();
}

bool sectionHeaderShowsCount(qint64 count)
{
    return count >= 2;
}

QString sectionHeaderCountText(qint64 count)
{
    return QString::number(count);
}

QString sectionHeaderSpoken(const QString& title, qint64 count)
{
    // ("Ready", 3) gives "Ready, 3 sessions"; ("Ready", 1) gives "Ready".
    return sectionHeaderShowsCount(count) ? title + QStringLiteral(", %1 sessions").arg(count) : title;
}

double contextPieFraction(qint64 usedPercent)
{
    return double(usedPercent) / 100.0;
}

QString contextPieToolTip(qint64 usedPercent)
{
    return QStringLiteral("%1% context used").arg(usedPercent);
}

double pieSliceEndAngle(double fraction)
{
    return 360.0 * fraction + sliceStartAngle;
}

double pieSliceSweep(double fraction)
{
    // Adding and then subtracting the start angle leaves 360 × fraction; NaN or infinity gives 0,
    // and more than a full turn is capped at 360.
    const double sweep = pieSliceEndAngle(fraction) - sliceStartAngle;
    if (!std::isfinite(sweep))
        return 0.0;
    if (sweep >= 360.0)
        return 360.0;
    if (sweep >= 0.0)
        return sweep;
    // A negative sweep wraps around: -0.25 gives -90, then 270; exactly -1 gives -360, then 360,
    // which is returned as 0.
    const double wrapped = std::fmod(sweep, 360.0) + 360.0;
    return wrapped >= 360.0 ? 0.0 : wrapped;
}

RowWidgets::RowWidgets(QObject* parent)
    : QObject(parent)
{
}

QString RowWidgets::headerTitle(const QString& title) const
{
    return sectionHeaderTitle(title);
}

bool RowWidgets::headerShowsCount(qint64 count) const
{
    return sectionHeaderShowsCount(count);
}

QString RowWidgets::headerCountText(qint64 count) const
{
    return sectionHeaderCountText(count);
}

QString RowWidgets::headerSpoken(const QString& title, qint64 count) const
{
    return sectionHeaderSpoken(title, count);
}

double RowWidgets::pieFraction(qint64 usedPercent) const
{
    return contextPieFraction(usedPercent);
}

QString RowWidgets::pieToolTip(qint64 usedPercent) const
{
    return contextPieToolTip(usedPercent);
}

double RowWidgets::sliceSweep(double fraction) const
{
    return pieSliceSweep(fraction);
}
