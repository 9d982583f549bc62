// Choosing local firmware images on the firmware page: the file's name says
// the model's processor it is for, and two-processor models take the pair of
// images that lie side by side (FirmwareImageName holds the rules). A path
// typed into the field is held to the same rules when OK is pressed.
#include "SettingsDialog.h"

#include "DialogPrompts.h"
#include "FirmwareImageName.h"
#include "FirmwareUpgrade.h"
#include "ui_settingsdialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

void SettingsDialog::on_openFirmwaretoolButton_clicked()
{
    // The runner reads the chosen options while it runs.
    if (operationRunning())
        return;
    const QString path = prompts->chooseOpenFile(this, tr("升级固件"), QCoreApplication::applicationDirPath(),
                                                 tr("Bin Files(*.bin);; Hex Files(*.hex)"));
    if (path.isEmpty())
        return;
    takeImagePath(path);
}

// What OK writes is what the page shows: a path typed into the field since
// the last choice is taken as if it had been chosen.
bool SettingsDialog::takeShownImagePath()
{
    const QString shown = ui->firmwarelineEdit->text();
    return shown == chosenImagePath || takeImagePath(shown);
}

// The images a path stands for on the connected model; refused with the
// reason, everything left as it was, when its name or its pair does not fit.
bool SettingsDialog::takeImagePath(const QString& path)
{
    const FirmwareImageName::Pair pair = FirmwareImageName::pairFor(path, currentSettings.model);
    if (pair.choice == FirmwareImageName::Choice::WrongProcessor
        || pair.choice == FirmwareImageName::Choice::SiblingMissing) {
        // An image for another model is refused for what that model's images
        // are not; that it is for another model comes first.
        const QString question = FirmwareUpgrade::otherModelQuestion(
            FirmwareImageName::modelCode(QFileInfo(path).fileName()), currentSettings.model);
        if (!question.isEmpty() && !askRiskyQuestion(question))
            return false;
    }
    switch (pair.choice) {
    case FirmwareImageName::Choice::BadName:
        showMessage(tr("文件格式不正确"));
        return false;
    case FirmwareImageName::Choice::WrongProcessor:
        showMessage(tr("固件错误"));
        return false;
    case FirmwareImageName::Choice::SiblingMissing:
        showMessage(tr("升级固件缺失: %1").arg(QDir::toNativeSeparators(pair.missingPath)));
        return false;
    case FirmwareImageName::Choice::Accepted:
        break;
    }
    Settings& s = currentSettings;
    const bool pairOfImages = FirmwareImageName::isTwoProcessorModel(s.model);
    s.mImagePath = pair.mPath.toStdString();
    s.pImagePath = pair.pPath.toStdString();
    s.mImagePending = false;
    // One-processor models write no base image.
    s.pImagePending = !pairOfImages;
    chosenImagePath = path;
    ui->firmwarelineEdit->setText(path);
    ui->offlineradioButton->setChecked(true);
    s.imageFile = scratchFilePath().toStdString();
    return true;
}
