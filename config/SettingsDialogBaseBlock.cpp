// The base parameter block on the base page: read through the base
// processor's bootloader into memory and shown, and saved back into the same
// processor after the page's entries have been checked. No file holds the
// page (its serial number) on the way. The block itself is
// BaseParameterBlock; this file only wires it to the widgets and the flash.
#include "SettingsDialog.h"

#include "BaseParameterBlock.h"
#include "FirmwareImage.h"
#include "FlashRunner.h"
#include "FlashTarget.h"
#include "ui_settingsdialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QLineEdit>

#include <vector>

namespace {

// The bootloader's own rate, whatever the model's.
constexpr uint32_t kBootloaderBaud = 115200;

bool isBaseRefused(const QString& model)
{
    return model.contains(QLatin1String("K3")) || model.contains(QLatin1String("J9"));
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
    prepareBasePageRead(true);
    if (!openBaseBootloader(kBootloaderBaud))
        return false;
    return readPageThroughLink(0);
}

bool SettingsDialog::readWaitingBasePage(quint16 productId)
{
    // The waiting processor stays in its bootloader: nothing is started.
    prepareBasePageRead(false);
    replaceDriver();
    if (!connectBootloaderLink(kBootloaderBaud))
        return false;
    return readPageThroughLink(productId);
}

// A read of the base page, started afterwards where `execute` says so. A
// page of an earlier read must not pass for this one's.
void SettingsDialog::prepareBasePageRead(bool execute)
{
    basePageRead.clear();
    basePageProcessor = 0;
    FlashJob job;
    job.operation = FlashRunner::Read;
    job.startAddress = BaseParameterBlock::kPageAddress;
    job.length = BaseParameterBlock::kPageSize;
    job.execute = execute;
    prepareFlashJob(job);
}

// The page through the bootloader link that is open, from the processor
// `productId` (0: the one that answers); the link is closed afterwards.
bool SettingsDialog::readPageThroughLink(quint16 productId)
{
    std::vector<uint8_t> bytes;
    FlashTarget target;
    target.productId = productId;
    target.readInto = &bytes;
    int stage = 0;
    bool read = runFlashOperation(&stage, true, nullptr, &target);
    if (read)
        read = showBasePage(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    if (read)
        basePageProcessor = target.found;
    closeBootloaderLink();
    return read;
}

// The block at the end of the page the runner read.
bool SettingsDialog::showBasePage(const QByteArray& page)
{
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
    QByteArray page = basePageRead;
    if (page.isEmpty() || !block.patchInto(&page)) {
        showMessage(tr("请先读取底座参数"));
        return false;
    }
    FlashJob job;
    job.operation = FlashRunner::Write;
    job.startAddress = BaseParameterBlock::kPageAddress;
    job.length = static_cast<quint32>(page.size());
    prepareFlashJob(job);

    const FirmwareImage image(FirmwareImage::Kind::RawBinary, BaseParameterBlock::kPageAddress,
                              std::vector<uint8_t>(page.begin(), page.end()));
    if (!openBaseBootloader(kBootloaderBaud))
        return false;
    // Only into the processor the page was read from.
    FlashTarget target;
    target.productId = basePageProcessor;
    int stage = 0;
    const bool saved = runFlashOperation(&stage, true, &image, &target);
    closeBootloaderLink();
    // A failed write may be repeated with the page as it is now.
    if (saved)
        basePageRead = page;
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
