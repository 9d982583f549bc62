// Where a dialog opens over the main window: within the window's area, and
// where it hides as little as possible of what must stay in sight (the
// revolution the plot shows). Dialogs that Qt centres over the window land
// right on the plot's pole, where a scan is drawn at the usual zoom, so the
// plot looked empty while they were open. No widgets: rectangles only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class DialogPlacement {
public:
    // Top left corner for a dialog of that size inside area (as far as it
    // fits) that overlaps keepClear the least; among equally good places the
    // one nearest the area's centre.
    static QPoint place(const QSize& dialog, const QRect& area, const QRect& keepClear);

    // Pixels of keepClear that a dialog at topLeft hides.
    static long long hiddenArea(const QPoint& topLeft, const QSize& dialog, const QRect& keepClear);
};
