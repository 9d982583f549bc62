/*
 * Sorts the product IDs of one model's stage records into two sets and answers from them first.
 * Only an ID in neither set goes on to the device table and the image pair, so an image never
 * overrules a record.
 */
#include "ScannerProcessors.h"

#include "FirmwareImage.h"
#include "Stm32Device.h"

ScannerProcessors::ScannerProcessors(const QList<KeptBaseBlocks::Stage>& stages, const QString& model)
{
    for (const KeptBaseBlocks::Stage& stage : stages) {
        if (stage.model != model)
            continue;
        // 0 stays out of the sets, and a stage lacking one ID still contributes the other.
        if (stage.moduleProcessor != 0)
            modules_.insert(stage.moduleProcessor);
        if (stage.baseProcessor != 0)
            bases_.insert(stage.baseProcessor);
    }
}

ScannerProcessors::Role ScannerProcessors::recordedRoleOf(quint16 productId) const
{
    const bool module = modules_.contains(productId);
    const bool base = bases_.contains(productId);
    // Equal flags mean neither set or both; contradicting records cancel out.
    if (module == base)
        return Role::Unknown;
    return module ? Role::Module : Role::Base;
}

ScannerProcessors::Role ScannerProcessors::roleOf(quint16 productId, const FirmwareImage& moduleImage,
                                                  const FirmwareImage& baseImage) const
{
    if (modules_.contains(productId) || bases_.contains(productId))
        return recordedRoleOf(productId);
    const stm32_device* device = stm32_find_device(productId);
    // An ID the table lacks yields an entry whose id is 0.
    if (device->id == 0)
        return Role::Unknown;
    const bool moduleFits = moduleImage.isProgramFor(*device);
    const bool baseFits = baseImage.isProgramFor(*device);
    if (moduleFits == baseFits)
        return Role::Unknown;
    return moduleFits ? Role::Module : Role::Base;
}

QString ScannerProcessors::name(quint16 productId)
{
    // Pads to three hex digits: 65 becomes 0x041.
    const QString id = QStringLiteral("0x%1").arg(productId, 3, 16, QLatin1Char('0'));
    const stm32_device* device = stm32_find_device(productId);
    if (device->id == 0)
        return tr("未知处理器 (%1)").arg(id);
    return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(device->name), id);
}
