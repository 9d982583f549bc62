// Draws the program's images (tool-bar icons, dialog buttons, flags, logo) into
// resources/, so that all artwork is our own and can be redrawn at will:
//   resource-painter <resources folder>
// The PNGs it writes are committed; the build only compiles them in.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Tool-bar icons sit on the dark skins (#0d2261 or black): light strokes with a
// cyan accent; the "_off" variants are the same shapes in grey.
const QColor ink(240, 244, 250);
const QColor accent(0, 160, 230);
// Green marks play, OK, the open padlock and a switch that is on.
const QColor go(46, 204, 113);
const QColor hold(245, 166, 35);
const QColor stop(231, 76, 60);
const QColor off(122, 127, 140);

// The two colours of a shape that comes in a normal and an "_off" variant; one drawing function
// serves both by taking a different Style.
struct Style {
    QColor line;
    QColor fill;
};

// Both styles copy colours defined above. Constants in one file are initialised from top to
// bottom, so these lines must stay below them.
const Style onStyle{ink, accent};
// darker(130) divides the brightness by 1.3, here from 140 to about 107, so line and fill remain
// distinguishable in grey.
const Style offStyle{off, off.darker(130)};

// Round caps reach half the width past both end points: a line of width 6 from x 20 to 44 covers
// 17 to 47. Coordinates near the image edge must leave room for that.
QPen strokePen(const QColor& colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// An arc around the centre with an arrowhead at its end; sweep in degrees,
// counter-clockwise when positive (Qt's convention).
void arrowArc(QPainter& p, QPointF centre, qreal radius, qreal startDeg, qreal sweepDeg,
              const QColor& colour, qreal width)
{
    QPainterPath arc;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Without this move the path would start at (0, 0), and arcTo would join that corner to the
    // arc with a straight line.
    arc.arcMoveTo(box, startDeg);
    arc.arcTo(box, startDeg, sweepDeg);
    p.setPen(strokePen(colour, width));
    // A brush left over from an earlier shape would fill the area between the arc and its chord.
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);

    // Head: a triangle at the end point, pointing along the direction of travel.
    const qreal end = qDegreesToRadians(startDeg + sweepDeg);
    // Angles run counter-clockwise while y grows downwards, hence the minus. With centre (32, 32),
    // radius 20 and an end angle of 250 degrees, the point is about (25.2, 50.8).
    const QPointF tip(centre.x() + radius * qCos(end), centre.y() - radius * qSin(end));
    const qreal dir = sweepDeg > 0 ? 1.0 : -1.0;
    // This is the derivative of the point above with respect to the angle; dir flips it for
    // clockwise sweeps so the head still points forwards.
    const QPointF along(-qSin(end) * dir, -qCos(end) * dir); // tangent, screen coordinates
    // The radial direction, at right angles to the tangent, spreads the base of the head to both
    // sides of the stroke.
    const QPointF across(qCos(end), -qSin(end));
    // For a stroke of 5 this is 11: the base is 22 wide and the point lies 12.1 beyond the arc's
    // end. Sweeps must leave a gap for it.
    const qreal head = width * 2.2;
    QPolygonF triangle;
    triangle << tip + along * head * 1.1 << tip + across * head << tip - across * head;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(triangle);
}

// Unlike arrowArc, the point of the head lies exactly on `to`. The two points must differ, because
// the direction is found by dividing by their distance.
void straightArrow(QPainter& p, QPointF from, QPointF to, const QColor& colour, qreal width)
{
    const QPointF d = to - from;
    const qreal len = qSqrt(d.x() * d.x() + d.y() * d.y());
    const QPointF u = d / len;
    // The unit direction turned by 90 degrees, used for the two base corners.
    const QPointF n(-u.y(), u.x());
    const qreal head = width * 2.2;
    p.setPen(strokePen(colour, width));
    // The shaft stops short of the point so that its round cap doesn't blunt it, yet ends inside
    // the head, whose base lies 1.6 times as far back. At width 5 the shaft ends 11 before the
    // point and the base is at 17.6.
    p.drawLine(from, to - u * head);
    QPolygonF triangle;
    triangle << to << to - u * head * 1.6 + n * head << to - u * head * 1.6 - n * head;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(triangle);
}

// The coordinates are fixed for a 64 x 64 image. The size parameter is there only to fit
// Picture::draw, so functions that leave it unnamed must be listed with the icon size.
void drawPlay(QPainter& p, const QSize&)
{
    QPolygonF t;
    t << QPointF(18, 10) << QPointF(54, 32) << QPointF(18, 54);
    p.setPen(strokePen(go.darker(115), 3));
    p.setBrush(go);
    p.drawPolygon(t);
}

void drawPause(QPainter& p, const QSize&)
{
    p.setPen(Qt::NoPen);
    // The bars cover x 14 to 27 and 37 to 50, which is symmetrical about the centre at 32.
    p.setBrush(hold);
    p.drawRoundedRect(QRectF(14, 10, 13, 44), 3, 3);
    p.drawRoundedRect(QRectF(37, 10, 13, 44), 3, 3);
}

// A floppy disk: a square outline from 10 to 54 with its top right corner cut off. The shutter
// takes the fill colour and the label the line colour, so they differ in both styles.
void drawSave(QPainter& p, const Style& s)
{
    QPainterPath body;
    body.moveTo(10, 10);
    body.lineTo(46, 10);
    body.lineTo(54, 18);
    body.lineTo(54, 54);
    body.lineTo(10, 54);
    body.closeSubpath();
    p.setPen(strokePen(s.line, 4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(s.fill);
    p.drawRect(QRectF(19, 12, 22, 13));       // shutter
    p.setBrush(s.line);
    p.drawRoundedRect(QRectF(18, 34, 28, 16), 2, 2); // label
}

// The horizontal bar is drawn in either case and makes the minus sign; plus adds the upright one.
// The ring takes the fill colour so that the sign stands out from it.
void drawCircleSign(QPainter& p, const Style& s, bool plus)
{
    p.setPen(strokePen(s.fill, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(32, 32), 24, 24);
    p.setPen(strokePen(s.line, 6));
    p.drawLine(QPointF(20, 32), QPointF(44, 32));
    if (plus)
        p.drawLine(QPointF(32, 20), QPointF(32, 44));
}

void drawHelp(QPainter& p, const QSize&)
{
    p.setPen(strokePen(accent, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(32, 32), 24, 24);
    p.setPen(Qt::NoPen);
    // The letter "i" is built from a dot and a bar, so this icon depends on no font.
    p.setBrush(ink);
    p.drawEllipse(QPointF(32, 20), 4, 4);
    p.drawRoundedRect(QRectF(28.5, 27, 7, 20), 2, 2);
}

void drawUpdate(QPainter& p, const QSize&)
{
    // The arcs start 180 degrees apart and sweep 150 each, from 100 to 250 and from 280 to 430
    // (that is, 70). The two gaps of 30 degrees make room for the arrowheads.
    arrowArc(p, QPointF(32, 32), 20, 100, 150, ink, 5);
    arrowArc(p, QPointF(32, 32), 20, 280, 150, accent, 5);
}

void drawSettings(QPainter& p, const QSize&)
{
    // A gear: eight teeth around a ring with a hole.
    QPainterPath gear;
    const int teeth = 8;
    const QPointF c(32, 32);
    // Even steps are tooth tops at radius 26, odd ones the gaps at radius 20. Steps are 22.5
    // degrees apart and each spans 5.625 degrees to either side: step 0 runs from -5.625 to 5.625,
    // step 1 from 16.875 to 28.125. The lines joining them form the slanted flanks.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal r = (i % 2 == 0) ? 26 : 20;
        const qreal a0 = qDegreesToRadians(360.0 * i / (teeth * 2) - 360.0 / (teeth * 8));
        const qreal a1 = qDegreesToRadians(360.0 * i / (teeth * 2) + 360.0 / (teeth * 8));
        const QPointF p0(c.x() + r * qCos(a0), c.y() + r * qSin(a0));
        const QPointF p1(c.x() + r * qCos(a1), c.y() + r * qSin(a1));
        if (i == 0)
            gear.moveTo(p0);
        else
            gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // Subtracting the hole leaves those pixels transparent, so the background shows as a ring
    // between radius 4 and 8 around the accent dot, whatever the skin's colour.
    p.drawPath(gear.subtracted(hole));
    p.setBrush(accent);
    p.drawEllipse(c, 4, 4);
}

void drawRotate(QPainter& p, const Style& s, bool clockwise)
{
    // The scanner's head seen from above, with the turning direction around it.
    p.setPen(Qt::NoPen);
    p.setBrush(s.fill);
    p.drawEllipse(QPointF(32, 32), 7, 7);
    // The two cases mirror each other left to right: 200 degrees becomes -20, and the ends at -80
    // and 260 match as well. A change to one needs the mirrored change in the other.
    if (clockwise)
        arrowArc(p, QPointF(32, 32), 21, 200, -280, s.line, 5);
    else
        arrowArc(p, QPointF(32, 32), 21, -20, 280, s.line, 5);
}

void drawExchange(QPainter& p, const Style& s)
{
    straightArrow(p, QPointF(10, 22), QPointF(54, 22), s.line, 5);
    straightArrow(p, QPointF(54, 42), QPointF(10, 42), s.fill, 5);
}

void drawPadlock(QPainter& p, bool open)
{
    p.setPen(strokePen(ink, 5));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    // The open shackle has one leg in the body at x 38 and the other hanging free at x 58, beyond
    // the body's right edge at 52 and ending above its top.
    if (open) {
        shackle.moveTo(38, 30);
        shackle.lineTo(38, 18);
        // Starting at 180 degrees and sweeping -180 goes over the top from left to right. The
        // arc's box is chosen so that its left middle, (38, 18), is where the leg just drawn ends;
        // otherwise arcTo would add a connecting line.
        shackle.arcTo(QRectF(38, 6, 20, 24), 180, -180);
        shackle.lineTo(58, 22);
    } else {
        shackle.moveTo(20, 30);
        shackle.lineTo(20, 20);
        shackle.arcTo(QRectF(20, 8, 24, 24), 180, -180);
        shackle.lineTo(44, 30);
    }
    // The shackle comes before the body, which starts at y 28 and hides the ends of the legs at y
    // 30.
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(open ? go : accent);
    p.drawRoundedRect(QRectF(12, 28, 40, 28), 4, 4);
    p.setBrush(ink);
    p.drawEllipse(QPointF(32, 39), 4, 4);
    p.drawRect(QRectF(30.5, 40, 3, 9));
}

void drawFirmwareUpdate(QPainter& p, const QSize&)
{
    // A chip with a download arrow above it.
    p.setPen(strokePen(ink, 3));
    // Four pins at x 21, 28.5, 36 and 43.5, above and below. The chip is painted after them and
    // covers their inner round caps.
    for (int i = 0; i < 4; ++i) {
        const qreal x = 21 + i * 7.5;
        p.drawLine(QPointF(x, 34), QPointF(x, 30));
        p.drawLine(QPointF(x, 56), QPointF(x, 60));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(16, 34, 32, 22), 3, 3);
    p.setBrush(accent);
    p.drawEllipse(QPointF(22, 40), 2.5, 2.5);
    // The point stops at y 28, just clear of the pins, whose caps begin at 28.5.
    straightArrow(p, QPointF(32, 4), QPointF(32, 28), accent, 5);
}

void drawOk(QPainter& p, const QSize&)
{
    p.setPen(strokePen(go, 8));
    // The tick is an open path, and a brush would fill the triangle between its ends.
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(12, 34);
    tick.lineTo(26, 48);
    tick.lineTo(52, 16);
    p.drawPath(tick);
}

void drawCancel(QPainter& p, const QSize&)
{
    p.setPen(Qt::NoPen);
    p.setBrush(stop);
    p.drawEllipse(QPointF(32, 32), 26, 26);
    // The ends of the cross lie about 15.6 from the centre, plus 3.5 for the cap, so it stays well
    // inside the disc of radius 26.
    p.setPen(strokePen(Qt::white, 7));
    p.drawLine(QPointF(21, 21), QPointF(43, 43));
    p.drawLine(QPointF(43, 21), QPointF(21, 43));
}

void drawOpen(QPainter& p, const QSize&)
{
    const QColor folder(240, 190, 60);
    p.setPen(Qt::NoPen);
    // The back of the folder is darker and painted first; the lighter front leans to the right
    // over it and shares its bottom edge at y 52, which gives the look of an open folder.
    p.setBrush(folder.darker(120));
    QPainterPath back;
    back.moveTo(6, 14);
    back.lineTo(24, 14);
    back.lineTo(29, 20);
    back.lineTo(54, 20);
    back.lineTo(54, 52);
    back.lineTo(6, 52);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(folder);
    QPolygonF front;
    front << QPointF(14, 28) << QPointF(60, 28) << QPointF(52, 52) << QPointF(6, 52);
    p.drawPolygon(front);
}

// The program's mark: a scanner's polar view, range rings, a beam and echoes.
void drawMark(QPainter& p, QRectF box, const QColor& rings, const QColor& beam, const QColor& dots)
{
    const QPointF c = box.center();
    // Only the box's width sets the radius, so callers should pass a square.
    const qreal r = box.width() / 2;
    p.setBrush(Qt::NoBrush);
    // Line widths scale with the mark but have lower limits, so it stays legible when small. In
    // the 132 x 36 logo r is 16 and r / 24 would be 0.67, so 1.0 applies; in the 256 pixel icon r
    // is about 92 and the rings are 3.8 wide.
    p.setPen(QPen(rings, qMax<qreal>(1.0, r / 24)));
    for (qreal f : {0.35, 0.65, 0.95})
        p.drawEllipse(c, r * f, r * f);
    p.setPen(strokePen(beam, qMax<qreal>(1.5, r / 10)));
    // Here y isn't negated, so angles run clockwise on the screen and -40 degrees points to the
    // upper right.
    p.drawLine(c, c + QPointF(r * 0.95 * qCos(qDegreesToRadians(-40.0)),
                              r * 0.95 * qSin(qDegreesToRadians(-40.0))));
    p.setPen(Qt::NoPen);
    p.setBrush(dots);
    const qreal dot = qMax<qreal>(1.2, r / 14);
    // Sixteen echoes from 120 to 300 degrees, which ends 20 degrees short of the beam at 320. The
    // sine lets their distance wave between 0.30 and 0.80 of the radius, so they stay inside the
    // outer ring.
    for (int a = 120; a <= 300; a += 12) {
        const qreal rr = r * (0.55 + 0.25 * qSin(qDegreesToRadians(a * 3.0)));
        const qreal ar = qDegreesToRadians(static_cast<qreal>(a));
        p.drawEllipse(c + QPointF(rr * qCos(ar), rr * qSin(ar)), dot, dot);
    }
    // The hub comes last so that it covers the start of the beam.
    p.setBrush(beam);
    p.drawEllipse(c, dot * 1.6, dot * 1.6);
}

void drawApp(QPainter& p, const QSize& size)
{
    const QRectF all(0, 0, size.width(), size.height());
    p.setPen(Qt::NoPen);
    // The same dark blue as the skin, #0d2261, so the light strokes of the mark show on any
    // desktop background.
    p.setBrush(QColor(13, 34, 97));
    p.drawRoundedRect(all.adjusted(4, 4, -4, -4), size.width() / 6.0, size.width() / 6.0);
    // The inset is 14 percent of the width on every side, about 36 of 256 pixels, which keeps the
    // box square for drawMark.
    drawMark(p, all.adjusted(size.width() * 0.14, size.width() * 0.14, -size.width() * 0.14,
                             -size.width() * 0.14),
             QColor(255, 255, 255, 110), accent, ink);
}

void drawUiLogo(QPainter& p, const QSize& size)
{
    // The start dialog's skins paint its title row too (#0d2261 or black):
    // light strokes, as on the tool bar.
    const qreal h = size.height();
    drawMark(p, QRectF(2, 2, h - 4, h - 4), ink, accent, ink);
    // If this family isn't installed, Qt substitutes another one, and the lettering then looks
    // different from machine to machine.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(static_cast<int>(h * 0.45));
    p.setFont(font);
    p.setPen(ink);
    // The mark takes a square as wide as the image is high, and the text gets the rest: for 132 x
    // 36 it starts at x 38 and has 94 pixels.
    p.drawText(QRectF(h + 2, 0, size.width() - h - 2, h), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Orvilune"));
}

void drawChineseFlag(QPainter& p, const QSize& size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    p.fillRect(QRectF(0, 0, w, h), QColor(222, 41, 16));
    const QColor yellow(255, 222, 0);
    auto star = [&](QPointF c, qreal r, qreal turn) {
        QPolygonF s;
        // Ten corners, 36 degrees apart, alternate between the outer radius and 0.382 of it, the
        // ratio of a regular five-pointed star. The first points straight up, and a positive turn
        // rotates the star clockwise.
        for (int i = 0; i < 10; ++i) {
            const qreal rr = (i % 2 == 0) ? r : r * 0.382;
            const qreal a = qDegreesToRadians(-90.0 + turn + 36.0 * i);
            s << c + QPointF(rr * qCos(a), rr * qSin(a));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(yellow);
        p.drawPolygon(s);
    };
    // At 30 x 20 pixels one unit is one pixel, so the large star has a radius of 3 and the small
    // ones of 1.
    const qreal u = h / 20; // the flag's grid: 30 x 20 units
    star(QPointF(5 * u, 5 * u), 3 * u, 0);
    star(QPointF(10 * u, 2 * u), u, 23);
    star(QPointF(12 * u, 4 * u), u, 45);
    star(QPointF(12 * u, 7 * u), u, 0);
    star(QPointF(10 * u, 9 * u), u, 20);
}

void drawEnglishFlag(QPainter& p, const QSize& size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const QColor blue(1, 33, 105);
    const QColor red(200, 16, 46);
    p.fillRect(QRectF(0, 0, w, h), blue);
    // Save and restore confine the clip and the diagonal pens to this block.
    p.save();
    p.setClipRect(QRectF(0, 0, w, h));
    p.setPen(QPen(Qt::white, h / 5));
    p.drawLine(QPointF(0, 0), QPointF(w, h));
    p.drawLine(QPointF(w, 0), QPointF(0, h));
    p.setPen(QPen(red, h / 15));
    p.drawLine(QPointF(0, 0), QPointF(w, h));
    p.drawLine(QPointF(w, 0), QPointF(0, h));
    p.restore();
    // Both white bars come before the red ones, since a white bar painted later would cut through
    // the red cross. At height 20 the white is 6.67 wide and the red 4, leaving an edge of 1.33 on
    // each side. The cross also hides the middle of the diagonals.
    p.fillRect(QRectF(w / 2 - h / 6, 0, h / 3, h), Qt::white);
    p.fillRect(QRectF(0, h / 2 - h / 6, w, h / 3), Qt::white);
    p.fillRect(QRectF(w / 2 - h / 10, 0, h / 5, h), red);
    p.fillRect(QRectF(0, h / 2 - h / 10, w, h / 5), red);
}

void drawTitleMenu(QPainter& p, const QSize& size)
{
    // The skin menu in the start dialog's title row, which the skins paint dark.
    const qreal w = size.width();
    const qreal h = size.height();
    // At 24 pixels the three bars are 2.7 thick and run from x 4.8 to 19.2.
    p.setPen(strokePen(ink, h / 9));
    for (qreal f : {0.28, 0.5, 0.72})
        p.drawLine(QPointF(w * 0.2, h * f), QPointF(w * 0.8, h * f));
}

void drawSwitch(QPainter& p, const QSize& size, bool on)
{
    const qreal w = size.width();
    const qreal h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(on ? go : QColor(150, 150, 150));
    // A corner radius of half the track's height turns both ends into half circles.
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), (h - 2) / 2, (h - 2) / 2);
    p.setBrush(Qt::white);
    const qreal r = (h - 6) / 2;
    // The knob keeps 2 pixels to the track's edge in both positions. At 36 x 18 its radius is 6
    // and its centre lies at x 27 when on and 9 when off.
    p.drawEllipse(QPointF(on ? w - 3 - r : 3 + r, h / 2), r, r);
}

// Scroll-bar arrows: 1 up, 2 down, 3 left, 4 right.
void drawScrollArrow(QPainter& p, const QSize& size, int direction)
{
    const qreal w = size.width();
    const qreal h = size.height();
    QPolygonF t;
    // Direction 4 has no case of its own: every value other than 1 to 3 draws the right arrow.
    switch (direction) {
    case 1: t << QPointF(w / 2, 1) << QPointF(w - 1, h - 2) << QPointF(1, h - 2); break;
    case 2: t << QPointF(1, 2) << QPointF(w - 1, 2) << QPointF(w / 2, h - 1); break;
    case 3: t << QPointF(1, h / 2) << QPointF(w - 2, 1) << QPointF(w - 2, h - 1); break;
    default: t << QPointF(2, 1) << QPointF(w - 1, h / 2) << QPointF(2, h - 1); break;
    }
    p.setPen(Qt::NoPen);
    // Partly transparent black darkens whatever lies behind it, so the arrow suits light
    // backgrounds of any tint.
    p.setBrush(QColor(0, 0, 0, 115));
    p.drawPolygon(t);
}

// One output file. The size sets the image's dimensions and is also handed to draw, so drawings
// that scale can't disagree with their canvas.
struct Picture {
    QString path; // below the resources folder
    QSize size;
    std::function<void(QPainter&, const QSize&)> draw;
};

// The complete list of what the program writes; a new image needs an entry here as well as its
// drawing function.
std::vector<Picture> pictures()
{
    const QSize icon(64, 64);
    using namespace std::placeholders;
    // Functions that already have the signature of Picture::draw go in directly. The others get
    // their style, flag or direction fixed by a lambda or std::bind, where _1 and _2 pass on the
    // painter and the size.
    return {
        {"images/play.png", icon, drawPlay},
        {"images/Pause.png", icon, drawPause},
        {"images/save.png", icon, [](QPainter& p, const QSize&) { drawSave(p, onStyle); }},
        {"images/save_off.png", icon, [](QPainter& p, const QSize&) { drawSave(p, offStyle); }},
        {"images/add.png", icon, [](QPainter& p, const QSize&) { drawCircleSign(p, onStyle, true); }},
        {"images/add_off.png", icon, [](QPainter& p, const QSize&) { drawCircleSign(p, offStyle, true); }},
        {"images/dis.png", icon, [](QPainter& p, const QSize&) { drawCircleSign(p, onStyle, false); }},
        {"images/dis_off.png", icon, [](QPainter& p, const QSize&) { drawCircleSign(p, offStyle, false); }},
        {"images/help.png", icon, drawHelp},
        {"images/update.png", icon, drawUpdate},
        {"images/settings.png", icon, drawSettings},
        {"images/rotate-left.png", icon, [](QPainter& p, const QSize&) { drawRotate(p, onStyle, false); }},
        {"images/rotate-left_off.png", icon, [](QPainter& p, const QSize&) { drawRotate(p, offStyle, false); }},
        {"images/rotate-right.png", icon, [](QPainter& p, const QSize&) { drawRotate(p, onStyle, true); }},
        {"images/rotate-right_off.png", icon, [](QPainter& p, const QSize&) { drawRotate(p, offStyle, true); }},
        {"images/exchange.png", icon, [](QPainter& p, const QSize&) { drawExchange(p, onStyle); }},
        {"images/exchange_off.png", icon, [](QPainter& p, const QSize&) { drawExchange(p, offStyle); }},
        {"images/lock.png", icon, [](QPainter& p, const QSize&) { drawPadlock(p, false); }},
        {"images/lock_unlock.png", icon, [](QPainter& p, const QSize&) { drawPadlock(p, true); }},
        {"images/update_firmware.png", icon, drawFirmwareUpdate},
        {"images/ok.png", icon, drawOk},
        {"images/cancel.png", icon, drawCancel},
        {"images/open.png", icon, drawOpen},
        {"images/app.png", QSize(256, 256), drawApp},
        {"images/uilogo.png", QSize(132, 36), drawUiLogo},
        {"images/chinese.png", QSize(30, 20), drawChineseFlag},
        {"images/english.png", QSize(30, 20), drawEnglishFlag},
        {"images/title/titlemenu.png", QSize(24, 24), drawTitleMenu},
        {"images/switch-on.png", QSize(36, 18), [](QPainter& p, const QSize& s) { drawSwitch(p, s, true); }},
        {"images/switch-off.png", QSize(36, 18), [](QPainter& p, const QSize& s) { drawSwitch(p, s, false); }},
        {"selectfile/scroll/1.png", QSize(8, 8), std::bind(drawScrollArrow, _1, _2, 1)},
        {"selectfile/scroll/2.png", QSize(8, 8), std::bind(drawScrollArrow, _1, _2, 2)},
        {"selectfile/scroll/3.png", QSize(8, 8), std::bind(drawScrollArrow, _1, _2, 3)},
        {"selectfile/scroll/4.png", QSize(8, 8), std::bind(drawScrollArrow, _1, _2, 4)},
    };
}

bool paint(const QDir& root, const Picture& picture)
{
    QImage image(picture.size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill stray pixels would show
    // wherever nothing is drawn.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved. Each picture gets a fresh
        // one, so no pen, brush or clip carries over from the previous picture.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        picture.draw(painter, picture.size);
    }
    const QString file = root.filePath(picture.path);
    // mkpath also succeeds when the folder already exists. If it fails, the save isn't tried and
    // the same message covers both cases.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !image.save(file, "PNG")) {
        std::fprintf(stderr, "resource-painter: cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // This has to happen before the application object is made, which picks its platform plugin
    // then. The offscreen one needs no display, and a value set by the user is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the logo's lettering
    // The count is checked after the application object exists because Qt removes the options it
    // handles itself, such as -platform, from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: resource-painter <resources folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    for (const Picture& picture : pictures())
        ok = paint(root, picture) && ok;
    return ok ? 0 : 1;
}
