// Where a top-level window lies on its screen: its frame (the window with the
// title bar and borders the system adds) inside the screen's available area,
// shrunk where it does not fit. A window that the system does not maximise
// (no window manager, or one that ignores the request) otherwise keeps the
// form's size, whose bottom lies below a 768-pixel screen. No widgets:
// rectangles only.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class WindowPlacement {
public:
    // The window's own geometry (without the frame) for a window at
    // geometry with these frame margins, so that its frame lies inside area:
    // as big as before where that fits, never smaller than minimum, moved no
    // further than needed.
    static QRect fitInside(const QRect& geometry, const QMargins& frame, const QRect& area, const QSize& minimum);
};
