#include "SampleRateDialog.h"

#include "ui_SampleRateDialog.h"

#include <QEvent>
#include <QRegExp>
#include <QRegExpValidator>

namespace {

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

    // The frequencies the slider offers, 5.0 to 12.0 Hz in tenths, with or
    // without the tenths: "7", "7.0", "11.5", "12". What starts one of them
    // ("1", "7.") may stand while it is typed; nothing else is taken.
    ui->lineEdit->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("^(?:(?:[5-9]|1[01])(?:\\.[0-9])?|12(?:\\.0)?)$"), Qt::CaseSensitive,
                QRegExp::RegExp),
        this));
    ui->lineEdit->setText(frequencyText(ui->horizontalSlider->value()));

    // Opens at a fixed spot near the tool bar rather than centred on the window.
    move(300, 60);
}

SampleRateDialog::~SampleRateDialog() = default;

void SampleRateDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void SampleRateDialog::setSliderFromText(const QString& text)
{
    // An unparsable text reads as 0; the slider clamps it, like any value
    // outside 5.0 to 12.0 Hz, to its range.
    ui->horizontalSlider->setValue(static_cast<int>(text.toDouble() * 10));
}

void SampleRateDialog::on_lineEdit_editingFinished()
{
    setSliderFromText(ui->lineEdit->text());
}

void SampleRateDialog::on_lineEdit_textChanged(const QString& arg1)
{
    setSliderFromText(arg1);
}

void SampleRateDialog::on_horizontalSlider_sliderMoved(int position)
{
    ui->lineEdit->setText(frequencyText(position));
}
