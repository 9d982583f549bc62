/*
 * Keeps no state beside the form's widgets, so each call shows at once in the label or bar.
 */
#include "ScanDialog.h"

#include "ui_ScanDialog.h"

#include <QEvent>

ScanDialog::ScanDialog(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ScanDialog>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("Connecting"));
    setWindowTitle(QStringLiteral("Connecting"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("background:white; color:rgb(0,0,0)"));
}

// Defined here because the unique_ptr needs the complete Ui::ScanDialog to delete it.
ScanDialog::~ScanDialog() = default;

void ScanDialog::setText(const QString& text)
{
    ui->label->setText(text);
}

void ScanDialog::setProgress(int total, int value)
{
    // The maximum goes first: QProgressBar ignores a value beyond its range, so 15 of 20 would be
    // lost under an old maximum of 10.
    ui->progressBar->setMaximum(total);
    ui->progressBar->setValue(value);
}

void ScanDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Restores the form's own title and text in the new language; whatever
    // setText() put there is replaced.
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
