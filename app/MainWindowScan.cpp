// The live scan display and saving a revolution.
#include "MainWindow.h"

#include "Plot.h"
#include "RevolutionFile.h"
#include "ScanConversion.h"
#include "ui_MainWindow.h"

#include <QCoreApplication>
#include <QLabel>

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
    // Cancelling also withdraws an earlier request that has not been served.
    savePending = !name.isEmpty();
}
