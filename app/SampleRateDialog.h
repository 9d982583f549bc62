// The frequency dialog: a slider and a short text field, kept coupled, that
// hold the target scan frequency from 5.0 to 12.0 Hz in tenths of a hertz.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class SampleRateDialog;
}

class SampleRateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SampleRateDialog(QWidget* parent = nullptr);
    ~SampleRateDialog() override;

    // The main window reads ui->horizontalSlider->value() (50 to 120) and
    // writes ui->lineEdit directly.
    const std::unique_ptr<Ui::SampleRateDialog> ui;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_lineEdit_editingFinished();
    void on_lineEdit_textChanged(const QString& arg1);
    void on_horizontalSlider_sliderMoved(int position);

private:
    void setSliderFromText(const QString& text);
};
