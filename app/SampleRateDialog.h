// The frequency dialog: a slider and a short text field that hold the target
// scan frequency from 5.0 to 12.0 Hz in tenths of a hertz. The slider holds
// the value in force, and the field shows it after every change of it; a
// typed value takes its place only once it is finished (Enter, OK, the field
// losing focus) and is a frequency the slider offers.
#pragma once

#include <QDialog>

#include <memory>
#include <optional>

namespace Ui {
class SampleRateDialog;
}

class SampleRateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SampleRateDialog(QWidget* parent = nullptr);
    ~SampleRateDialog() override;

    // Tenths of a hertz for a finished entry ("7", "7.0", "11.5", "12"), or
    // nothing when the text is no frequency from 5.0 to 12.0 Hz in tenths.
    static std::optional<int> parseEntry(const QString& text);

    // The main window reads ui->horizontalSlider->value() (50 to 120) and
    // writes ui->lineEdit directly.
    const std::unique_ptr<Ui::SampleRateDialog> ui;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_lineEdit_editingFinished();
    void on_lineEdit_textChanged(const QString& arg1);
    void on_lineEdit_textEdited(const QString& arg1);
    void on_horizontalSlider_sliderMoved(int position);
    void on_closeBtn_clicked();

private:
    bool applyEntry();
    void showValueInForce();
    void setSliderFromText(const QString& text);
};
