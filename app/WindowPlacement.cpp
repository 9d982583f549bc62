#include "WindowPlacement.h"

#include <algorithm>

namespace {

// Start of a span of length inside [areaStart, areaStart + areaLength): as
// near start as it can be; at the area's start when it is longer than the area.
int keptInside(int start, int length, int areaStart, int areaLength)
{
    const int last = std::max(areaStart, areaStart + areaLength - length);
    return std::clamp(start, areaStart, last);
}

}  // namespace

QRect WindowPlacement::fitInside(const QRect& geometry, const QMargins& frame, const QRect& area, const QSize& minimum)
{
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize size = geometry.size().boundedTo(area.size() - frameExtra).expandedTo(minimum);
    const QSize frameSize = size + frameExtra;
    const int x = keptInside(geometry.left() - frame.left(), frameSize.width(), area.left(), area.width());
    const int y = keptInside(geometry.top() - frame.top(), frameSize.height(), area.top(), area.height());
    return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}
