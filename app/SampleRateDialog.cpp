#include "SampleRateDialog.h"

#include "ui_SampleRateDialog.h"

#include <QEvent>
#include <QKeyEvent>
#include <QRegExp>
#include <QRegExpValidator>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace {

constexpr int kLowestTenths = 50;
constexpr int kHighestTenths = 120;

// Tenths of a hertz as the field shows them: 70 -> "7", 75 -> "7.5", 120 -> "12".
QString frequencyText(int tenths)
{
    return QString::number(tenths / 10.0, 'g', 3);
}

} // namespace

SampleRateDialog::SampleRateDialog(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::SampleRateDialog>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("background:white; color:rgb(0,0,0)"));

    // Digits and one point only; whether they make a frequency is judged when
    // the entry is finished, so that "4.9" or "12.1" can be typed and refused
    // with a word instead of turning into another frequency key by key.
    ui->lineEdit->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("^[0-9]{0,3}(\\.[0-9]{0,3})?$"), Qt::CaseSensitive, QRegExp::RegExp), this));
    ui->lineEdit->setText(frequencyText(ui->horizontalSlider->value()));
    ui->lineEdit->installEventFilter(this);
    ui->rangeNote->hide();
    // The field shows what the scanner will get, however the slider's value
    // changed: keys, wheel, clicks, drags, or the program.
    connect(ui->horizontalSlider, &QSlider::valueChanged, this, &SampleRateDialog::showValueInForce);

    // Opens at a fixed spot near the tool bar rather than centred on the window.
    move(300, 60);
}

SampleRateDialog::~SampleRateDialog() = default;

std::optional<int> SampleRateDialog::parseEntry(const QString& text)
{
    bool number = false;
    const double hertz = text.toDouble(&number);
    if (!number || !std::isfinite(hertz))
        return std::nullopt;
    const double tenths = hertz * 10;
    const long rounded = std::lround(tenths);
    if (std::fabs(tenths - rounded) > 1e-6 || rounded < kLowestTenths || rounded > kHighestTenths)
        return std::nullopt;
    return static_cast<int>(rounded);
}

void SampleRateDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

// An entry refused or left unfinished at the last showing is not met again.
void SampleRateDialog::showEvent(QShowEvent* event)
{
    showValueInForce();
    QDialog::showEvent(event);
}

// Escape in the field takes back what was typed; with nothing to take back
// it closes the dialog as usual.
bool SampleRateDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->lineEdit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        const bool pending = ui->lineEdit->isModified() || ui->rangeNote->isVisible();
        if (pending) {
            showValueInForce();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SampleRateDialog::showValueInForce()
{
    ui->rangeNote->hide();
    // The text is the slider's own value: it has nothing to tell the slider.
    const QSignalBlocker quiet(ui->lineEdit);
    ui->lineEdit->setText(frequencyText(ui->horizontalSlider->value()));
}

// A finished entry that is a frequency becomes the value in force; any other
// moves nothing and says which values are taken.
bool SampleRateDialog::applyEntry()
{
    if (!ui->lineEdit->isModified() && !ui->rangeNote->isVisible())
        return true;
    const std::optional<int> tenths = parseEntry(ui->lineEdit->text());
    if (!tenths) {
        ui->rangeNote->show();
        return false;
    }
    ui->horizontalSlider->setValue(*tenths);
    showValueInForce();
    return true;
}

void SampleRateDialog::setSliderFromText(const QString& text)
{
    // An unparsable text reads as 0; the slider clamps it, like any value
    // outside 5.0 to 12.0 Hz, to its range.
    ui->horizontalSlider->setValue(static_cast<int>(text.toDouble() * 10));
}

void SampleRateDialog::on_lineEdit_editingFinished()
{
    applyEntry();
}

// Only text that the program writes follows at once; what the user types
// waits until it is finished.
void SampleRateDialog::on_lineEdit_textChanged(const QString& arg1)
{
    if (!ui->lineEdit->isModified())
        setSliderFromText(arg1);
}

void SampleRateDialog::on_lineEdit_textEdited(const QString& arg1)
{
    Q_UNUSED(arg1);
    ui->rangeNote->hide();
}

void SampleRateDialog::on_horizontalSlider_sliderMoved(int position)
{
    ui->rangeNote->hide();
    ui->lineEdit->setText(frequencyText(position));
}

void SampleRateDialog::on_closeBtn_clicked()
{
    if (applyEntry()) {
        hide();
        return;
    }
    ui->lineEdit->setFocus();
    ui->lineEdit->selectAll();
}
