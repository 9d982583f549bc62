// How well a rendered widget reads: WCAG contrast between colours, the colour
// a region is mostly drawn in, and how far its most distinct pixel stands out
// from that. Tests grab the widget and measure its parts.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace rendered_contrast {

// WCAG contrast: 4.5 for text, 3 for graphics that must be made out.
constexpr double kText = 4.5;
constexpr double kGraphic = 3.0;

inline double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double luminance(const QColor& c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

inline double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the region have: what the content is drawn on.
inline QColor backgroundOf(const QImage& image, const QRect& region)
{
    QHash<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return QColor(best);
}

// How far the most distinct pixel of the region stands out from background.
inline double strongestContrast(const QImage& image, const QRect& region, const QColor& background)
{
    double strongest = 1.0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            strongest = std::max(strongest, contrast(QColor(image.pixel(x, y)), background));
    return strongest;
}

// The same against the region's own background.
inline double textContrast(const QImage& image, const QRect& region)
{
    return strongestContrast(image, region, backgroundOf(image, region));
}

}  // namespace rendered_contrast
