// The live scan display and saving a revolution.
#include "MainWindow.h"

#include "DialogPlacement.h"
#include "Plot.h"
#include "RevolutionFile.h"
#include "ScanConversion.h"
#include "ui_MainWindow.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QScreen>
#include <QStringList>

namespace {

// Pixels a dialog keeps away from the drawn revolution when it can.
constexpr int kScanClearance = 12;

}  // namespace

void MainWindow::scanDataSlot(QVector<node_info>& info)
{
    if (!ScanConversion::accepted(info))
        return;

    // The file is written before anything can show a box, so that the
    // revolution saved is the one that arrived after the request.
    QString saveError;
    if (savePending) {
        savePending = false;
        saveError = RevolutionFile::write(saveFileName, info);
    }

    Plot* scanPlot = plot();
    mouseAngle = scanPlot->getAngle();
    const ScanConversion::Result shown =
        ScanConversion::convert(info, angleOffset, clockwise, mouseAngle);
    scanPlot->updata(shown.points, shown.azimuth, shown.distance);
    scanPlot->updateRate(rateLabel);
    scanPlot->replot();
    picture.drawn(PictureWatch::Clock::now());

    if (frequencyEstimate.addRevolution(info.first().stamp))
        frequencyLabel->setText(frequencyEstimate.labelText());

    // Nothing that was asked to be saved is dropped without a word.
    if (!saveError.isEmpty())
        mainMesssage(saveError);
}

void MainWindow::on_actionSave_triggered()
{
    // In calibration mode the action belongs to the calibration.
    if (inCalibrationMode()) {
        saveCalibration();
        return;
    }
    const QString name = prompts.saveFileName(tr("保存数据"), QCoreApplication::applicationDirPath(),
                                              tr("文本文件(*.txt)"));
    saveFileName = name;
    // Cancelling also withdraws an earlier request that has not been served,
    // and so does a name that can take no file: it is refused at once.
    const QString refusal = name.isEmpty() ? QString() : RevolutionFile::refusal(name);
    savePending = !name.isEmpty() && refusal.isEmpty();
    if (!refusal.isEmpty())
        mainMesssage(refusal);
}

// Centred over the window, a dialog covers the pole, where a scan is drawn at
// the usual zoom: the plot looked empty although it went on drawing.
void MainWindow::placeOverPlot(QWidget* dialog) const
{
    QRect area = frameGeometry();
    if (const QScreen* screen = this->screen())
        area = area.intersected(screen->availableGeometry());
    const Plot* scanPlot = plot();
    const QRect drawn = scanPlot->drawnScanRect();
    // A little room around it: the next revolution may reach a bit further.
    const QRect keepClear =
        QRect(scanPlot->mapToGlobal(drawn.topLeft()), drawn.size())
            .adjusted(-kScanClearance, -kScanClearance, kScanClearance, kScanClearance);
    if (!dialog->testAttribute(Qt::WA_Resized))
        dialog->adjustSize();
    // The size it will have once shown: its layout holds it at least this big.
    const QSize size = dialog->size().expandedTo(dialog->minimumSizeHint());
    dialog->move(DialogPlacement::place(size, area, keepClear));
}

QString MainWindow::askSaveFileName(const QString& caption, const QString& folder, const QString& filter) const
{
    // No parent window, as the program's save dialog always had.
    QFileDialog dialog(nullptr, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    placeOverPlot(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}
