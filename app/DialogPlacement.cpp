/*
 * Tries a five by five grid of corners, made from five candidate starts per axis, and keeps the
 * one hiding the fewest pixels of keepClear. Distance from the centred position breaks ties, so a
 * dialog that fits stays centred when nothing is hidden there.
 */
#include "DialogPlacement.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Candidate starts along one axis: both ends and the middle of the area,
// and just before and just after the part to keep clear; all kept inside the
// area as far as the dialog fits.
std::vector<int> candidates(int areaStart, int areaLength, int clearStart, int clearEnd, int length)
{
    // A dialog longer than the area would put the last start before areaStart; max keeps clamp's
    // bounds in order, and every candidate becomes areaStart.
    const int last = std::max(areaStart, areaStart + areaLength - length);
    // clearEnd is inclusive, hence the + 1. Area 0, length 100, clear part 40 to 59, dialog 30:
    // starts 0, 35, 70, 10, 60.
    const int raw[] = {areaStart, areaStart + (areaLength - length) / 2, last, clearStart - length, clearEnd + 1};
    std::vector<int> starts;
    for (int start : raw)
        starts.push_back(std::clamp(start, areaStart, last));
    return starts;
}

long long squaredDistance(const QPoint& a, const QPoint& b)
{
    const long long dx = a.x() - b.x();
    const long long dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

}  // namespace

long long DialogPlacement::hiddenArea(const QPoint& topLeft, const QSize& dialog, const QRect& keepClear)
{
    const QRect hidden = QRect(topLeft, dialog).intersected(keepClear);
    // Widened before multiplying, so the product cannot overflow int.
    return hidden.isEmpty() ? 0 : static_cast<long long>(hidden.width()) * hidden.height();
}

QPoint DialogPlacement::place(const QSize& dialog, const QRect& area, const QRect& keepClear)
{
    const QPoint centred(area.left() + (area.width() - dialog.width()) / 2,
                         area.top() + (area.height() - dialog.height()) / 2);
    const std::vector<int> xs =
        candidates(area.left(), area.width(), keepClear.left(), keepClear.right(), dialog.width());
    const std::vector<int> ys =
        candidates(area.top(), area.height(), keepClear.top(), keepClear.bottom(), dialog.height());

    QPoint best = QPoint(xs[1], ys[1]);
    long long bestHidden = std::numeric_limits<long long>::max();
    long long bestDistance = std::numeric_limits<long long>::max();
    for (int y : ys) {
        for (int x : xs) {
            const QPoint topLeft(x, y);
            const long long hidden = hiddenArea(topLeft, dialog, keepClear);
            const long long distance = squaredDistance(topLeft, centred);
            // Strict comparisons: on a full tie the earlier candidate stays.
            if (hidden < bestHidden || (hidden == bestHidden && distance < bestDistance)) {
                best = topLeft;
                bestHidden = hidden;
                bestDistance = distance;
            }
        }
    }
    return best;
}
