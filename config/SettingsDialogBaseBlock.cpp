// The base parameter block on the base page: read through the base
// processor's bootloader into this program's scratch file and shown, and
// saved back after the page's entries have been checked. The block itself is
// BaseParameterBlock; this file only wires it to the widgets and the flash.
#include "SettingsDialog.h"

#include "BaseParameterBlock.h"
#include "FirmwareImage.h"
#include "FlashRunner.h"
#include "ui_settingsdialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QLineEdit>

#include <vector>

namespace {

// The bootloader's own rate, whatever the model's.
constexpr uint32_t kBootloaderBaud = 115200;

bool isBaseRefused(const QString& model)
{
    return model.contains(QLatin1String("K3")) || model.contains(QLatin1String("J9"));
}

QByteArray readWholeFile(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

}  // namespace

QString SettingsDialog::scratchFilePath()
{
    return writableDirectory() + QStringLiteral("/temp-%1.bin").arg(QCoreApplication::applicationPid());
}

bool SettingsDialog::readBaseConfig()
{
    if (isBaseRefused(currentSettings.model)) {
        showMessage(tr("当前雷达型号不支持"));
        return false;
    }
    basePageRead.clear();
    const QString scratch = scratchFilePath();
    // A page left by an earlier read must not pass for this one's.
    if (QFile::exists(scratch) && !QFile::remove(scratch)) {
        qWarning() << "cannot remove the old scratch file" << scratch;
        showMessage(tr("打开固件失败"));
        return false;
    }
    FlashJob job;
    job.operation = FlashRunner::Read;
    job.startAddress = BaseParameterBlock::kPageAddress;
    job.length = BaseParameterBlock::kPageSize;
    job.imageFile = scratch.toStdString();
    prepareFlashJob(job);

    if (!openBaseBootloader(kBootloaderBaud))
        return false;
    int stage = 0;
    bool read = runFlashOperation(&stage, true);
    if (read)
        read = showBasePage(scratch);
    closeBootloaderLink();
    return read;
}

// The block at the end of the page the runner left in the scratch file.
bool SettingsDialog::showBasePage(const QString& scratch)
{
    bool opened = false;
    const QByteArray page = readWholeFile(scratch, &opened);
    if (!opened) {
        qDebug().noquote() << " Could not open the file for reading";
        return false;
    }
    BaseParameterBlock block;
    if (!BaseParameterBlock::fromPage(page, &block)) {
        qDebug().noquote() << " The base page read is incomplete:" << page.size() << "bytes";
        return false;
    }
    for (int word = 0; word < BaseParameterBlock::kWordCount; ++word) {
        const QString key = BaseParameterBlock::key(word);
        const quint32 value = block.word(word);
        if (QLineEdit* edit = baseLineEdits.value(key))
            edit->setText(BaseParameterBlock::numberText(value));
        else if (QComboBox* box = baseComboBoxes.value(key))
            box->setCurrentIndex(value < static_cast<quint32>(box->count()) ? static_cast<int>(value) : -1);
    }
    ui->SerialNUM->setText(block.serialText());
    basePageRead = page;
    return true;
}

bool SettingsDialog::saveBaseConfig()
{
    BaseParameterBlock block;
    if (!collectBasePage(&block))
        return false;
    // The page around the block comes from this dialog's last read and from
    // nothing else: never write a page of unknown origin into the device.
    const QString scratch = scratchFilePath();
    qint64 pageSize = 0;
    if (!patchScratchFile(scratch, block, &pageSize))
        return false;
    FlashJob job;
    job.operation = FlashRunner::Write;
    job.startAddress = BaseParameterBlock::kPageAddress;
    job.length = static_cast<quint32>(pageSize);
    job.imageFile = scratch.toStdString();
    prepareFlashJob(job);

    // The page as it was put into the file, without reading the file back.
    const FirmwareImage page(FirmwareImage::Kind::RawBinary, BaseParameterBlock::kPageAddress,
                             std::vector<uint8_t>(basePageRead.begin(), basePageRead.end()));
    if (!openBaseBootloader(kBootloaderBaud))
        return false;
    int stage = 0;
    const bool saved = runFlashOperation(&stage, true, &page);
    closeBootloaderLink();
    showMessage(saved ? tr("保存配置成功") : tr("保存配置失败"));
    return saved;
}

// The block as the base page holds it; the first entry that is missing or no
// 32-bit number is named to the user instead.
bool SettingsDialog::collectBasePage(BaseParameterBlock* block)
{
    if (!block->setSerialText(ui->SerialNUM->text())) {
        showMessage(tr("序列号选项是无效值, 请设置正确后再更新"));
        return false;
    }
    const QString invalid = tr("%1选项是无效值, 请设置正确后再更新");
    QMap<QString, quint32> numbers;
    for (auto it = baseLineEdits.constBegin(); it != baseLineEdits.constEnd(); ++it) {
        if (it.key() == BaseParameterBlock::serialKey())
            continue;
        quint32 value = 0;
        if (!BaseParameterBlock::parseNumber(it.value()->text(), &value)) {
            showMessage(invalid.arg(it.key()));
            return false;
        }
        numbers.insert(it.key(), value);
    }
    for (auto it = baseComboBoxes.constBegin(); it != baseComboBoxes.constEnd(); ++it) {
        if (it.value()->currentIndex() < 0) {
            showMessage(invalid.arg(it.key()));
            return false;
        }
        numbers.insert(it.key(), static_cast<quint32>(it.value()->currentIndex()));
    }
    for (int word = 0; word < BaseParameterBlock::kWordCount; ++word)
        block->setWord(word, numbers.value(BaseParameterBlock::key(word)));
    return true;
}

// Puts the block into the page of the last read. Refused, the file left
// alone, when this dialog has read no page or the file no longer holds it.
bool SettingsDialog::patchScratchFile(const QString& scratch, const BaseParameterBlock& block, qint64* size)
{
    QFile file(scratch);
    if (basePageRead.isEmpty() || !file.exists() || !file.open(QIODevice::ReadWrite)) {
        showMessage(tr("请先读取底座参数"));
        return false;
    }
    QByteArray page = file.readAll();
    if (page != basePageRead || !block.patchInto(&page)) {
        showMessage(tr("请先读取底座参数"));
        return false;
    }
    if (!file.seek(0) || file.write(page) != page.size() || !file.flush()) {
        qWarning() << "cannot write the scratch file" << scratch << file.errorString();
        showMessage(tr("保存配置失败"));
        return false;
    }
    // A failed flash write may be repeated from the file as it is now.
    basePageRead = page;
    *size = page.size();
    return true;
}
