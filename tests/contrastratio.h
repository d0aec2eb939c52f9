#pragma once

// Relative luminance and the contrast ratio of two opaque colours, as the Web Content Accessibility
// Guidelines (WCAG 2) define them: text reads at 4.5:1, large text, symbols and control edges at 3:1.

#include <QColor>

#include <algorithm>
#include <cmath>

inline double relativeLuminance(const QColor& color)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

inline double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
