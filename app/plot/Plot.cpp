#include "Plot.h"

#include "AppResources.h"
#include "CalceData.h"
#include "LineData.h"
#include "PolarCanvas.h"
#include "PolarCurve.h"
#include "PolarGrid.h"
#include "PolarMagnifier.h"
#include "PolarPanner.h"
#include "PolarTransform.h"
#include "ScanData.h"

#include <qwt_legend_label.h>
#include <qwt_symbol.h>
#include <qwt_text.h>
#include <qwt_text_label.h>

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QtMath>

#include <algorithm>
#include <cmath>

const QwtInterval radialInterval(0.0, 16000.0);
const QwtInterval azimuthInterval(0.0, 360.0);

namespace {

const char* const kLabelStyle = "background: transparent;border:none;color:rgb(240,240,240)";

// The labels and the logo are sized for a maximised window on the primary
// screen; they are placed in the plot's own corners.
QRect availableScreenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// Setting a label's text repaints it and lays it out again, so a text that
// stays (the rate, a readout without a point under the mouse) is not set
// again. The plot's labels always hold their text as AutoText, so the text
// alone tells.
void setLabelText(QwtTextLabel* label, const QString& text)
{
    if (label->text().text() != text)
        label->setText(text, QwtText::AutoText);
}

}  // namespace

Plot::Plot(QWidget* parent, int count) : PolarPlot(parent), count(std::max(0, count))
{
    scanData = new ScanData(static_cast<quint32>(this->count));
    trackData = new CalceData;
    lineData = new LineData;

    setAutoReplot(true);
    setPlotBackground(QBrush(QColor(13, 34, 97), Qt::SolidPattern));

    // From 360 down to 0: with the origin at the top, azimuths grow clockwise.
    setScale(Polar::Azimuth, azimuthInterval.maxValue(), azimuthInterval.minValue(),
             -azimuthInterval.width() / 6.0);
    setScaleMaxMinor(Polar::Azimuth, 2);
    // The grid divides the radial scale itself for the visible range.
    setScale(Polar::Radius, radialInterval.minValue(), radialInterval.maxValue(), 1.5);
    setScaleMaxMinor(Polar::Radius, 1);
    setAzimuthOrigin(M_PI / 2.0);

    createLabels();
    createLogo();
    createGrid();
    createCurves();

    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
    canvas()->setCursor(Qt::OpenHandCursor);

    auto* magnifier = new PolarMagnifier(canvas());
    magnifier->setObjectName(QStringLiteral("magnifier"));
    magnifier->setMouseButton(Qt::RightButton, Qt::ShiftModifier);
    auto* panner = new PolarPanner(canvas());
    panner->setObjectName(QStringLiteral("panner"));
}

// Grid and curves are attached items and go with the plot; the curves own
// their series.
Plot::~Plot() = default;

QwtTextLabel* Plot::makeLabel(const QString& objectName, const QString& text, int renderFlags,
                              int pixelSize)
{
    QwtText initial(text);
    initial.setRenderFlags(renderFlags);
    auto* label = new QwtTextLabel(initial, this);
    label->setObjectName(objectName);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    label->setStyleSheet(QString::fromLatin1(kLabelStyle));
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

void Plot::createLabels()
{
    const QRect screen = availableScreenArea();
    const int w = screen.width();
    const int h = screen.height();
    const int m = std::min(w, h);

    readoutLabel = makeLabel(QStringLiteral("readoutLabel"), tr("角度: 000.0000|距离: 00000"),
                             Qt::AlignLeft | Qt::TextWordWrap, 20);
    readoutLabel->setText(tr("角度: 000.0000 | 距离: 00000"), QwtText::AutoText);
    readoutLabel->show();  // takes its size hint
    readoutLabel->setFixedWidth(2 * readoutLabel->width());
    readoutLabel->move(0, 0);

    rateLabel = makeLabel(QStringLiteral("rateLabel"), QStringLiteral("4K"),
                          Qt::AlignLeft | Qt::TextWordWrap, 40);
    rateLabel->setText(QStringLiteral("4K"), QwtText::AutoText);
    rateLabel->setFixedHeight(m / 12);
    rateLabel->show();

    // Not shown here: it appears with the plot and setFrequency hides it.
    frequencyLabel = makeLabel(QStringLiteral("frequencyLabel"), QString(),
                               Qt::AlignVCenter | Qt::TextWordWrap, 40);
    frequencyLabel->setText(QString(), QwtText::AutoText);
    frequencyLabel->setFixedHeight(m / 12);
    // A square of m/12 cuts a frequency such as "10.25" at this font size down
    // to "10"; the label is made wide enough for one, at the same top centre.
    const int widest = QFontMetrics(frequencyLabel->font()).horizontalAdvance(QStringLiteral("-00.0000"));
    frequencyLabel->setFixedWidth(std::max(m / 12, widest + 4));
}

void Plot::createLogo()
{
    initAppResources();
    const QRect screen = availableScreenArea();
    const int m = std::min(screen.width(), screen.height());

    auto* logo = new QwtLegendLabel(this);
    logo->setObjectName(QStringLiteral("logoLabel"));
    logo->setIcon(QPixmap(QStringLiteral(":/images/logo_white.png"))
                      .scaled(m / 6, m / 12, Qt::KeepAspectRatio, Qt::FastTransformation));
    logo->show();
    logo->setStyleSheet(QStringLiteral("background: transparent;border:none"));
    logo->setFixedWidth(m / 6);
    logo->setFixedHeight(m / 12);
    logoLabel = logo;
    placeOverlays();
}

// From the plot's size, not the screen's: in a window smaller than the screen
// the rate and the logo would otherwise lie outside it.
void Plot::placeOverlays()
{
    const int w = width();
    const int h = height();
    rateLabel->move(0, static_cast<int>(h - 1.75 * rateLabel->height()));
    frequencyLabel->move(static_cast<int>(w / 2 - 0.6 * frequencyLabel->width()), 0);
    if (logoLabel)
        logoLabel->move(static_cast<int>(w - 1.2 * logoLabel->width()), static_cast<int>(h - 1.75 * logoLabel->height()));
}

void Plot::createGrid()
{
    grid = new PolarGrid;
    grid->setPen(QPen(Qt::darkGray));
    for (int scaleId : {Polar::Azimuth, Polar::Radius}) {
        grid->showGrid(scaleId, true);
        grid->showMinorGrid(scaleId, true);
        grid->setMinorGridPen(scaleId, QPen(Qt::darkGray));
    }
    grid->setAxisPen(Polar::AxisAzimuth, QPen(Qt::darkGray));
    grid->showAxis(Polar::AxisAzimuth, true);
    grid->showAxis(Polar::AxisLeft, false);
    grid->showAxis(Polar::AxisRight, true);
    grid->showAxis(Polar::AxisTop, true);
    grid->showAxis(Polar::AxisBottom, false);
    grid->showGrid(Polar::Azimuth);
    grid->showGrid(Polar::Radius);
    grid->attach(this);
}

void Plot::createCurves()
{
    struct CurveSpec {
        const char* key;
        const char* title;
        PolarCurve::CurveStyle style;
        QPen pen;
        QSize symbolSize;
        Qt::GlobalColor symbolBrush;
        Data* data;
    };
    const CurveSpec specs[] = {
        {"scan", "Scan", PolarCurve::NoCurve, QPen(Qt::white, 2), QSize(2, 2), Qt::white, scanData},
        {"line", "Line", PolarCurve::Lines, QPen(Qt::red, 2), QSize(3, 3), Qt::cyan, lineData},
        {"track", "Track", PolarCurve::Lines, QPen(Qt::red, 1), QSize(3, 3), Qt::cyan, trackData},
    };
    for (const CurveSpec& spec : specs) {
        auto* curve = new PolarCurve(QwtText(QString::fromLatin1(spec.title)));
        curve->attach(this);
        curves.insert(QString::fromLatin1(spec.key), curve);
        curve->setStyle(spec.style);
        curve->setPen(spec.pen);
        curve->setSymbol(new QwtSymbol(QwtSymbol::Rect, QBrush(spec.symbolBrush), QPen(Qt::white),
                                       spec.symbolSize));
        curve->setData(spec.data);
    }
}

void Plot::showGrid(bool show)
{
    grid->setVisible(show);
    replot();
}

void Plot::rotate()
{
    const double degrees = azimuthOrigin() * 180.0 / M_PI;
    const int quarters = qRound(4.0 * degrees);
    setAzimuthOrigin((quarters * 0.25 + 0.25) * M_PI / 180.0);
    replot();
}

void Plot::ClockwiseRotate()
{
    const double degrees = azimuthOrigin() * 180.0 / M_PI;
    const int quarters = qRound(-4.0 * degrees);
    setAzimuthOrigin((quarters * -0.25 - 0.25) * M_PI / 180.0);
    replot();
}

void Plot::mirror()
{
    const QwtScaleDiv* div = scaleDiv(Polar::Azimuth);
    const double lower = div->lowerBound();
    const double upper = div->upperBound();
    setScale(Polar::Azimuth, upper, lower, std::abs(lower - upper) / 6.0);
    replot();
}

void Plot::updata(const QVector<QPointF>& data, double angle, double distance)
{
    scanData->samples = data;
    trackData->samples = {QwtPointPolar(0.0, 0.0), QwtPointPolar(angle * 180.0 / M_PI, distance)};

    // Formatted anew only for another point under the mouse.
    if (!readoutCurrent || angle != readoutAngle || distance != readoutDistance) {
        const QString text = tr("角度: %1 | 距离: %2").arg(angle * 180.0 / M_PI).arg(distance);
        setLabelText(readoutLabel, text);
        readoutHasText = !text.isEmpty();
        readoutAngle = angle;
        readoutDistance = distance;
        readoutCurrent = true;
    }
    readoutLabel->setVisible(readoutHasText);
    replot();
}

void Plot::updateRate(const QString& rate)
{
    setLabelText(rateLabel, rate);
    rateLabel->show();
}

void Plot::setFrequency(double frequency)
{
    if (std::abs(frequency) <= 1.0) {
        frequencyLabel->hide();
        return;
    }
    setLabelText(frequencyLabel, QString::number(frequency, 'g', 6));
    frequencyLabel->show();
}

void Plot::baseLine(double hight)
{
    lineData->height = hight;
    replot();
}

int Plot::getCount()
{
    return count;
}

double Plot::getAngle()
{
    return mouseAzimuth * M_PI / 180.0;
}

QRect Plot::drawnScanRect() const
{
    const PolarTransform transform = polarTransform();
    const QPointF pole = transform.transform(QwtPointPolar(0.0, 0.0));
    double left = pole.x();
    double right = pole.x();
    double top = pole.y();
    double bottom = pole.y();
    const size_t points = static_cast<size_t>(scanData->samples.size());
    for (size_t i = 0; i < points; ++i) {
        const QPointF p = transform.transform(scanData->sample(i));
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // The canvas covers the plot, so canvas and plot coordinates agree.
    const QRect drawn = QRectF(QPointF(left, top), QPointF(right, bottom)).toAlignedRect().adjusted(-2, -2, 2, 2);
    return drawn.intersected(rect());
}

void Plot::mouseMoveEvent(QMouseEvent* event)
{
    // Moves over the canvas arrive here in plot coordinates.
    const QPoint onCanvas = canvas()->mapFrom(this, event->pos());
    mouseAzimuth = canvas()->invTransform(onCanvas).azimuth();
}

void Plot::resizeEvent(QResizeEvent* event)
{
    PolarPlot::resizeEvent(event);
    placeOverlays();
}

void Plot::changeEvent(QEvent* event)
{
    PolarPlot::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        resetReadout();
}

void Plot::resetReadout()
{
    readoutCurrent = false;
    setLabelText(readoutLabel, tr("角度: 000.0000 | 距离: 00000"));
}
