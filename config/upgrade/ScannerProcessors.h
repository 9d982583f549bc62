// Which of a two-processor scanner's processors a bootloader belongs to,
// told by the product ID it reports (GET ID): by what the earlier upgrades
// of the model found (their stage records, KeptBaseBlocks) and, where those
// say nothing of it, by which one of the checked image pair is a program for
// that processor. A processor the records name both ways, or that both or
// neither image fits, is not identified.
#pragma once

#include "KeptBaseBlocks.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

class FirmwareImage;

class ScannerProcessors {
    // The upgrade's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    enum class Role { Module, Base, Unknown };

    // What the records of `model` know.
    ScannerProcessors(const QList<KeptBaseBlocks::Stage>& stages, const QString& model);

    // By the records, and where they say nothing by the images.
    Role roleOf(quint16 productId, const FirmwareImage& moduleImage, const FirmwareImage& baseImage) const;
    // By the records alone.
    Role recordedRoleOf(quint16 productId) const;

    // The processor as the user reads it: the device table's name and the
    // product ID ("STM32F10xxx Medium-density (0x410)").
    static QString name(quint16 productId);

private:
    QSet<quint16> modules_;
    QSet<quint16> bases_;
};
