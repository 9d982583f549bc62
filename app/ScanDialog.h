// The busy dialog: a line of text over a progress bar, shown while the main
// window connects the scanner or steps the zero angle.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class ScanDialog;
}

class ScanDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ScanDialog(QWidget* parent = nullptr);
    ~ScanDialog() override;

    void setText(const QString& text);
    // setProgress(0, -1) shows the busy indicator; otherwise value of total.
    void setProgress(int total, int value);

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::ScanDialog> ui;
};
